/* The device picture chain done with libvips, for bench/compare_libvips.sh: each PNG given is
 * resized to WIDTH x HEIGHT with the cubic (Catmull-Rom) kernel on premultiplied alpha, flattened
 * onto a colour and packed into 16-bit RGB565 words, which are written to OUTDIR/<name>.565.
 * Follows libvips' own advice for alpha: premultiply, resize, unpremultiply, flatten; sequential
 * access, libvips' worker threads inside each picture.
 *
 * usage: vips_chain OUTDIR WIDTH HEIGHT RRGGBB PNG...
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

static int chain(const char *in, const char *outdir, int width, int height, double bg[3]) {
    VipsImage *image = vips_image_new_from_file(in, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!image)
        return -1;
    VipsImage *t[5] = {0};
    int failed = 1;
    double hscale = (double)width / vips_image_get_width(image);
    double vscale = (double)height / vips_image_get_height(image);
    size_t size = 0;
    unsigned char *rgb = NULL;
    if (vips_premultiply(image, &t[0], NULL) ||
        vips_resize(t[0], &t[1], hscale, "vscale", vscale, "kernel", VIPS_KERNEL_CUBIC, NULL) ||
        vips_unpremultiply(t[1], &t[2], NULL) ||
        vips_flatten(t[2], &t[3], "background", vips_array_double_new(bg, 3), NULL) ||
        vips_cast_uchar(t[3], &t[4], NULL) ||
        !(rgb = vips_image_write_to_memory(t[4], &size)))
        goto done;
    if (vips_image_get_width(t[4]) != width || vips_image_get_height(t[4]) != height ||
        size != (size_t)width * height * 3) {
        fprintf(stderr, "%s: unexpected result %dx%d\n", in, vips_image_get_width(t[4]),
                vips_image_get_height(t[4]));
        goto done;
    }
    {
        const char *base = strrchr(in, '/');
        base = base ? base + 1 : in;
        char path[4096];
        snprintf(path, sizeof path, "%s/%s.565", outdir, base);
        unsigned short *words = malloc((size_t)width * height * 2);
        for (size_t i = 0; i < (size_t)width * height; i++)
            words[i] = (unsigned short)(((rgb[3 * i] >> 3) << 11) | ((rgb[3 * i + 1] >> 2) << 5) |
                                        (rgb[3 * i + 2] >> 3));
        FILE *out = fopen(path, "wb");
        failed = !out || fwrite(words, 2, (size_t)width * height, out) != (size_t)width * height;
        if (out)
            failed |= fclose(out) != 0;
        free(words);
    }
done:
    g_free(rgb);
    for (int i = 4; i >= 0; i--)
        if (t[i])
            g_object_unref(t[i]);
    g_object_unref(image);
    return failed ? -1 : 0;
}

int main(int argc, char **argv) {
    if (VIPS_INIT(argv[0]))
        vips_error_exit(NULL);
    if (argc < 6) {
        fprintf(stderr, "usage: %s OUTDIR WIDTH HEIGHT RRGGBB PNG...\n", argv[0]);
        return 2;
    }
    unsigned colour = (unsigned)strtoul(argv[4], NULL, 16);
    double bg[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
    int width = atoi(argv[2]), height = atoi(argv[3]);
    for (int i = 5; i < argc; i++)
        if (chain(argv[i], argv[1], width, height, bg)) {
            fprintf(stderr, "%s: %s\n", argv[i], vips_error_buffer());
            return 1;
        }
    vips_shutdown();
    return 0;
}
