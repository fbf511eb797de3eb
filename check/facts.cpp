// The facts the check tool and the proof define, as the Markdown blocks of
// the docs that give them (scripts/docs.sh, make docs). Built beside the
// tool, never shipped.
// usage: lumarix-eglfence-facts options|exits|figures|known-rows
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "known_rows.h"
#include "usage.h"
#include "wait_proof.h"

namespace {

using namespace check;

std::string code(const std::string &text) { return "`" + text + "`"; }
// A figure as the docs write it: "12", "0.25".
std::string number(double value) {
    // %g keeps at most six significant digits and drops trailing zeros, so 12.0 prints as "12" and
    // 0.250 as "0.25"; the longest such text fits the buffer with room to spare.
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

// The anchor of a heading, as the Markdown renderers make it: lower case,
// no punctuation but hyphens.
std::string anchor(const char *heading) {
    // "Foo 1.2-b" becomes "foo-12-b": the space turns into a hyphen, the dot is dropped, and the
    // hyphen already there stays.
    std::string text;
    for (const char *c = heading; *c != '\0'; c++) {
        // The cast matters because isalnum and tolower are undefined for a negative char, which a
        // byte of UTF-8 text can be where char is signed.
        if (isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_') {
            text += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
        } else if (*c == ' ') {
            // Each space gives a hyphen of its own and runs are not merged, so "a / b" becomes
            // "a--b".
            text += '-';
        }
    }
    return text;
}

void printOptions() {
    printf("| option | what |\n|---|---|\n");
    for (const Option &o : options()) {
        // The option and its value share one code span, and an option without a value gets no
        // trailing space. The temporary strings live until printf returns, so their c_str()
        // pointers stay valid.
        printf("| %s | %s |\n", code(o.name + (o.value.empty() ? "" : " " + o.value)).c_str(),
               o.what.c_str());
    }
}

void printExits() {
    printf("| exit | result | what to do |\n|---|---|---|\n");
    for (const Exit &e : exits()) {
        // An exit without a result gets a blank cell, since code("") would print two bare
        // backquotes.
        printf("| %d | %s | %s |\n", e.code, e.result.empty() ? "" : code(e.result).c_str(),
               e.what.c_str());
    }
}

// Figures come from the constants and helpers that the tool is built with, so changing a constant
// changes the table when the docs are made again.
void printFigures() {
    printf("| figure | value |\n|---|---|\n");
    printf("| rounds of each condition | %d (`--rounds N`: 1 to %d) |\n", proof::kRateRounds,
           kMostRounds);
    printf("| the rate that none early of them rules out, at 95 %% | below %s |\n",
           percent(proof::upperBoundOfNone(proof::kRateRounds)).c_str());
    printf("| rounds of each condition with `--quick` | %d |\n", proof::kQuickRounds);
    printf("| the rate that none early of them rules out, at 95 %% | below %s |\n",
           percent(proof::upperBoundOfNone(proof::kQuickRounds)).c_str());
    printf(
        "| the work of a round | %s ms or more (%s ms with `--quick` or fewer than %d rounds) |\n",
        number(proof::kRateWorkMs).c_str(), number(proof::kQuickWorkMs).c_str(),
        proof::kRateRounds);
    // Passing each array's begin and end lets its length change without an edit here.
    printf(
        "| long work | %s of it (%s with `--quick` or fewer than %d rounds) |\n",
        proof::lengthsOf({std::begin(proof::kLongWorkMs), std::end(proof::kLongWorkMs)}).c_str(),
        proof::lengthsOf({std::begin(proof::kQuickLongWorkMs), std::end(proof::kQuickLongWorkMs)})
            .c_str(),
        proof::kRateRounds);
    printf("| a step's limit | %u s (`--step-limit SECONDS`: 1 to %u) |\n", kStepLimit,
           kMostStepLimit);
}

void printKnownRows() {
    printf("| id | driver | fault | Mesa | renderer |\n|---|---|---|---|---|\n");
    for (const proof::KnownRow &row : proof::allRows()) {
        // The link lands only if the docs have a heading whose text gives the same anchor as the
        // row's id.
        printf("| [%s](#%s) | %s | %s | %s | %s |\n", row.id, anchor(row.id).c_str(), row.driver,
               code(row.fault).c_str(), row.mesa, code(row.renderer).c_str());
    }
}

}  // namespace

int main(int argc, char **argv) {
    struct {
        const char *name;
        void (*print)();
    } const blocks[] = {{"options", printOptions},
                        {"exits", printExits},
                        {"figures", printFigures},
                        {"known-rows", printKnownRows}};
    for (const auto &block : blocks) {
        if (argc == 2 && strcmp(argv[1], block.name) == 0) {
            block.print();
            return 0;
        }
    }
    // Reached when the argument is absent, unknown or followed by another; the usage goes to
    // stderr, so no table text reaches stdout.
    fprintf(stderr, "usage: lumarix-eglfence-facts options|exits|figures|known-rows\n");
    return 64;
}
