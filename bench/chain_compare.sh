# Shared part of the picture-chain comparisons (sourced by compare_imagemagick.sh and
# compare_libvips.sh): the same batch of 960 x 800 RGBA pictures resized to 490 x 384, flattened
# onto a colour and packed into RGB565 words, once through plv and once through the other tool,
# each as one process for the whole batch, in alternating rounds.
#
# The sourcing script sets OTHER (the tool's name for the report) and OUTPUT_GLOB (its results'
# names in $WORK/other), defines other_command (sets the array OTHER_CMD: one run of the whole
# batch from $WORK/src into $WORK/other), then calls compare_chain PLV COUNT ROUNDS.
COLOR=102030

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

measure() { # appends "wall cpu peak-KB" for one run of "$@" to the file $OUT
    /usr/bin/time -o "$WORK/one.time" -f "%e %U %S %M" "$@"
    awk '{printf "%.3f %.3f %d\n", $1, $2 + $3, $4}' "$WORK/one.time" >>"$OUT"
}

compare_chain() {
    PLV=$1
    local count=$2 rounds=$3
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    mkdir -p "$WORK/src" "$WORK/plv" "$WORK/other"

    # Sample pictures: a different fractal each, with a soft alpha ramp, as RGBA PNGs.
    for ((i = 0; i < count; i++)); do
        convert -seed "$i" -size 960x800 plasma:fractal -alpha set -channel A \
            -fx "0.2+0.8*i/w" +channel "PNG32:$WORK/src/pic$i.png"
    done

    local plv_cmd=("$PLV" image png-to-szz "$WORK/plv" 490 384 --color "$COLOR" "$WORK"/src/*.png)
    other_command
    "${plv_cmd[@]}" >/dev/null
    "${OTHER_CMD[@]}" # warm-up, and a check that both produce their files
    ls "$WORK/plv"/*.SZZ "$WORK/other"/$OUTPUT_GLOB >/dev/null

    : >"$WORK/plv.times"
    : >"$WORK/other.times"
    for ((r = 0; r < rounds; r++)); do
        OUT="$WORK/plv.times" measure "${plv_cmd[@]}" >/dev/null
        OUT="$WORK/other.times" measure "${OTHER_CMD[@]}"
    done

    local pw pc ow oc pm om
    pw=$(cut -d' ' -f1 "$WORK/plv.times" | median)
    pc=$(cut -d' ' -f2 "$WORK/plv.times" | median)
    ow=$(cut -d' ' -f1 "$WORK/other.times" | median)
    oc=$(cut -d' ' -f2 "$WORK/other.times" | median)
    pm=$(cut -d' ' -f3 "$WORK/plv.times" | sort -n | tail -1)
    om=$(cut -d' ' -f3 "$WORK/other.times" | sort -n | tail -1)
    echo "pictures: $count x 960x800 -> 490x384, rounds: $rounds (medians)"
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
    printf "plv          wall %.3f s   cpu %.3f s   peak %d MB\n" "$pw" "$pc" $((pm / 1024))
    printf "%-12s wall %.3f s   cpu %.3f s   peak %d MB\n" "$OTHER" "$ow" "$oc" $((om / 1024))
    awk -v n="$OTHER" -v a="$ow" -v b="$pw" -v c="$oc" -v d="$pc" \
        'BEGIN {printf "%s / plv: wall %.2fx   cpu %.2fx\n", n, a / b, c / d}'
}
