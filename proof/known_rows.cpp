/*
 * Picks, from a table of driver faults built in at compile time, the rows that fit a driver, ABI,
 * Mesa version and renderer. rowsFor tries the ABI's own key before the plain driver name, and a
 * row must pass both the series and the renderer test to hold. Where no row holds, the closest
 * misses are set aside and whyAside words the reason from them. The results point into the table
 * searched, so that table must outlive them, unmoved.
 */
#include "known_rows.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>

#include "text.h"

namespace proof {

namespace {

const std::vector<KnownRow> kRows = {
#include "known_faults.inc"
};

std::string series(const std::string &version) {
    size_t first = version.find('.');
    // Cuts at the second dot: "22.3.6" gives "22.3", while "22.3" and "22" come back whole.
    return first == std::string::npos ? version : version.substr(0, version.find('.', first + 1));
}

bool seriesHolds(const KnownRow &row, const std::string &mesa) {
    // An unknown Mesa, given as an empty string, matches no row, unlike an empty renderer, which
    // matches every pattern.
    return !mesa.empty() && sameSeries(row.mesa, mesa);
}

bool rendererHolds(const KnownRow &row, const std::string &renderer) {
    return renderer.empty() || fnmatch(row.renderer, renderer.c_str(), 0) == 0;
}

// Each value once, in order.
std::string eachOnce(const std::vector<const KnownRow *> &rows, const char *KnownRow::*cell,
                     const char *between) {
    std::vector<std::string> seen;
    for (const KnownRow *row : rows) {
        // Compares the text, not the pointers, since seen holds strings.
        if (std::find(seen.begin(), seen.end(), row->*cell) == seen.end()) {
            seen.push_back(row->*cell);
        }
    }
    return joined(seen, between);
}

// Why the rows set aside do not hold for the stack.
std::string whyAside(const KnownRows &found, const std::string &mesa, const std::string &renderer) {
    std::string rows = found.named() + " of cmake/driver-faults.txt " +
                       (found.aside.size() > 1 ? "hold" : "holds");
    // Needs a non-empty aside. Its first row can speak for the rest: rowsFor sets aside either
    // rows that all match the series or, when there are none, rows that all miss it.
    if (seriesHolds(*found.aside.front(), mesa)) {
        return rows + " for the renderer " + found.renderers() + ", and this is \"" + renderer +
               "\": the proof is required";
    }
    return rows + " for the Mesa series " + found.series() + ", and this is " +
           (mesa.empty() ? "no Mesa" : "Mesa " + mesa) + ": the proof is required";
}

}  // namespace

const char *faultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::SignalledAtCreation:
        return "signalled-at-creation";
    case Fault::EarlyReturnAfterFlush:
        return "early-return-after-flush";
    case Fault::EarlyReturnAtRandom:
        return "early-return-at-random";
    case Fault::EarlyReturnAlways:
        return "early-return-always";
    case Fault::EarlyReturnOnLongWork:
        return "early-return-on-long-work";
    case Fault::StaleStatus:
        return "stale-status";
    }
    return "?";
}

Fault faultNamed(const std::string &name) {
    // kFaults leaves out None, so "none", an unknown name and kCannotRun all end in the fallback
    // below.
    for (Fault fault : kFaults) {
        if (name == faultName(fault)) {
            return fault;
        }
    }
    return Fault::None;
}

bool sameSeries(const std::string &a, const std::string &b) {
    // Testing a alone is enough: an empty b gives an empty series, which no non-empty a has.
    return !a.empty() && series(a) == series(b);
}

const std::vector<KnownRow> &allRows() { return kRows; }

std::string KnownRows::ids() const {
    return eachOnce(rows.empty() ? aside : rows, &KnownRow::id, ", ");
}

std::string KnownRows::faults() const {
    return eachOnce(rows.empty() ? aside : rows, &KnownRow::fault, ", ");
}

std::string KnownRows::series() const {
    return eachOnce(rows.empty() ? aside : rows, &KnownRow::mesa, " ");
}

std::string KnownRows::renderers() const {
    return eachOnce(rows.empty() ? aside : rows, &KnownRow::renderer, " ");
}

std::string KnownRows::named() const {
    return ((rows.empty() ? aside : rows).size() > 1 ? "rows " : "row ") + ids();
}

std::string driverOf(const std::string &renderer) {
    // "llvmpipe (LLVM 15)" gives "llvmpipe"; with neither a space nor a bracket the whole string
    // is kept.
    return renderer.substr(0, renderer.find_first_of(" ("));
}

KnownRows rowsFor(const std::string &driver, const std::string &abi, const std::string &mesa,
                  const std::string &renderer, bool cannotRun) {
    return rowsFor(kRows, driver, abi, mesa, renderer, cannotRun);
}

KnownRows rowsFor(const std::vector<KnownRow> &table, const std::string &driver,
                  const std::string &abi, const std::string &mesa, const std::string &renderer,
                  bool cannotRun) {
    KnownRows found;
    std::vector<const KnownRow *> nearest, first;
    // For "zink" on "i386" the keys are "zink@i386", then "zink"; the order lets an ABI's own rows
    // win outright.
    for (const std::string &key : {driver + "@" + abi, driver}) {
        std::vector<const KnownRow *> holding;
        for (const KnownRow &row : table) {
            if (key != row.driver || (strcmp(row.fault, kCannotRun) == 0) != cannotRun) {
                continue;
            }
            bool series = seriesHolds(row, mesa);
            if (series && rendererHolds(row, renderer)) {
                // Keeps the row's address, so rows stay in table order.
                holding.push_back(&row);
            } else if (series && (nearest.empty() || nearest.front()->driver == key)) {
                // The test on the first entry keeps the list to one key: once the ABI's rows are
                // in, the plain driver's are not mixed in. Such a row may drop into first instead,
                // which is read only when nearest is empty.
                nearest.push_back(&row);
            } else if (first.empty() || first.front()->driver == key) {
                first.push_back(&row);
            }
        }
        if (!holding.empty()) {
            found.rows = holding;
            return found;
        }
    }
    found.aside = nearest.empty() ? first : nearest;
    if (!found.aside.empty()) {
        found.why = whyAside(found, mesa, renderer);
    }
    return found;
}

}  // namespace proof
