# shellcheck shell=bash
# Fenced blocks of a Markdown document, for the tests that run what the
# documents show.
md_blocks() {  # FILE LANG: the lines of every LANG block
    awk -v fence="\`\`\`$2" '$0 == fence { on = 1; next } /^```$/ { on = 0 } on' "$1"
}
md_block() {  # FILE LANG PATTERN: the LANG block whose first line matches PATTERN
    awk -v fence="\`\`\`$2" -v pattern="$3" '$0 == fence { on = 1; first = 1; block = ""; next }
        /^```$/ { if (on && keep) printf "%s", block; on = 0; keep = 0; next }
        on { if (first && $0 ~ pattern) keep = 1; first = 0; block = block $0 "\n" }' "$1"
}
md_verdicts() {  # FILE: docs/check.md's verdict table, a line "RESULT EXIT" per row that names a result
    awk -F'|' '/^\| [0-9]+ \| `[a-z-]+` \|/ { e = $2; r = $3; gsub(/[ `]/, "", e); gsub(/[ `]/, "", r); print r, e }' "$1"
}
md_fill() {  # LIB APP...: stdin with the documents' placeholders filled
    local lib app
    # The app's words quoted for the shell (a path may have a space); both
    # made literal for sed's replacement, in which \, & and | are special.
    lib=$(md_sed_literal "$1")
    shift
    printf -v app '%q ' "$@"
    app=$(md_sed_literal "$app")
    sed -e "s|java \.\.\. your app \.\.\.|$app|g" -e "s|\bLIB\b|$lib|g"
}
md_sed_literal() {  # TEXT: TEXT as a literal replacement of sed's s|||
    sed -e 's/[\\&|]/\\&/g' <<<"$1"
}
