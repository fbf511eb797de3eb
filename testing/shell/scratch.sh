# shellcheck shell=bash
# A scratch checkout for the tests that run the tree's own commands (make, a
# run of ctest) where nothing of the suite's own build can be touched.
scratch_checkout() {  # SOURCE_DIR TREE: the tracked files of SOURCE_DIR, as they are, in TREE
    mkdir -p "$2"
    git -C "$1" ls-files -z --cached | (cd "$1" && while IFS= read -r -d '' file; do
        if [ -e "$file" ]; then printf '%s\0' "$file"; fi
    done) | tar -C "$1" --null -T - -cf - | tar -C "$2" -xf -
}
