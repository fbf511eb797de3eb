// What the known rows decide for each driver on an ABI and Mesa version,
// before any driver runs, for the build to take (cmake/drivers.cmake runs it
// at configure): the rule is known_rows.cpp's alone. Prints CMake:
//   LUMARIX_ROWS_<driver>         the rows of the proof that hold ("row ID"
//                                 or "rows ID, ID"), else those set aside
//   LUMARIX_ROWS_<driver>_FAULTS  their faults, ", " between
//   LUMARIX_ROWS_<driver>_HOLDS   yes where they hold
//   LUMARIX_ROWS_<driver>_WHY     where they do not, why
//   LUMARIX_ROWS_<driver>_CANNOT_RUN  the cannot-run rows that hold, if any
// usage: row_rule ABI MESA_VERSION DRIVER...
#include <cstdio>
#include <string>

#include "known_rows.h"

namespace {

// As a CMake quoted argument.
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == ';') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

void set(const std::string &driver, const char *suffix, const std::string &value) {
    printf("set(LUMARIX_ROWS_%s%s %s)\n", driver.c_str(), suffix, quoted(value).c_str());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: row_rule ABI MESA_VERSION DRIVER...\n");
        return 2;
    }
    std::string abi = argv[1], mesa = argv[2];
    for (int i = 3; i < argc; i++) {
        std::string driver = argv[i];
        proof::KnownRows proof = proof::rowsFor(driver, abi, mesa, "", false);
        proof::KnownRows crash = proof::rowsFor(driver, abi, mesa, "", true);
        bool any = !proof.rows.empty() || !proof.aside.empty();
        set(driver, "", any ? proof.named() : "");
        set(driver, "_FAULTS", any ? proof.faults() : "");
        set(driver, "_HOLDS", proof.rows.empty() ? "" : "yes");
        set(driver, "_WHY", proof.why);
        set(driver, "_CANNOT_RUN", crash.rows.empty() ? "" : crash.named());
    }
    return 0;
}
