# Shared by the benchmarks that drive plv (sourced): a scratch folder WORK, removed at exit,
# holding a private HOME (and XDG folders) so that nothing outside it is touched; the current
# folder is the shipped content STOCK, and plv() runs the tool PLV. Expects PLV and STOCK.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share XDG_CONFIG_HOME=$WORK/home/.config
export XDG_DOCUMENTS_DIR=$WORK/home/Documents XDG_RUNTIME_DIR=$WORK/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$STOCK"
plv() { "$PLV" "$@"; }
