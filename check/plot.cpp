/*
 * Draws a finished run's rounds as one standalone SVG string. plotSvg sorts the rounds into
 * panels, settles one vertical scale for all of them, sizes the picture from the number of panels,
 * then appends the panels' markup in turn. The judge decides what a round is drawn at and whether
 * the reference lines appear. Nothing is kept between calls, and the driver's strings pass through
 * xmlText before they enter the markup.
 */
#include "plot.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace check {

namespace {

using proof::Before;
using proof::Call;
using proof::SeenRound;
using proof::Shown;

// Pixels. kTop leaves room for the title (baseline 24), the scale line (44) and the first row's
// panel titles (70 - 6 = 64).
constexpr int kColumns = 3, kPanelWidth = 300, kPanelHeight = 170, kGap = 20, kTop = 70;

// The word is both a circle's class, which plotSvg's style sheet colours, and the first word of
// its tooltip, so a change here needs the same change there.
const char *shownName(Shown shown) {
    switch (shown) {
    case Shown::Early:
        return "early";
    case Shown::Covered:
        return "covered";
    case Shown::Disputed:
        return "disputed";
    case Shown::Nothing:
        break;
    }
    return "nothing";
}

// A panel's rounds: a condition of the proof, or the wait on long work.
struct Panel {
    Call call;
    Before before;
    bool longWork;
    std::string name, key;
    std::vector<SeenRound> rounds;
};

// Makes the panels before it looks at a round, so a condition none of whose rounds was seen still
// gets an empty frame, and the order stays that of kCalls and kBefores.
std::vector<Panel> panelsOf(const proof::WaitEvidence &e) {
    std::vector<Panel> panels;
    for (Call call : proof::kCalls) {
        for (Before before : proof::kBefores) {
            panels.push_back({call,
                              before,
                              false,
                              proof::conditionName(call, before),
                              std::string(proof::callKey(call)) + " " + proof::beforeKey(before),
                              {}});
        }
        if (call == Call::Wait) {
            panels.push_back(
                {call, Before::Nothing, true, "the wait on long work", "wait long-work", {}});
        }
    }
    for (const SeenRound &round : e.seen) {
        for (Panel &panel : panels) {
            // Without the longWork test an ordinary wait with nothing before it would land in the
            // long-work panel too, as that panel's before is also Before::Nothing.
            if (panel.call == round.call && panel.longWork == round.longWork &&
                (round.longWork || panel.before == round.before)) {
                panel.rounds.push_back(round);
            }
        }
    }
    return panels;
}

// What a round is drawn at: the share of its work it left (%), by the
// witness; else the time its read-back took (ms).
double valueOf(const SeenRound &round, bool witness) {
    return witness ? 100 * round.leftShare : round.leftMs;
}

std::string panelSvg(const Panel &panel, int at, const proof::WaitEvidence &e, double top) {
    bool witness = e.judge == proof::Judge::Witness;
    // Fills the grid row by row. Panel 4 is in column 1, row 1: x0 = 20 + 320 = 340, y0 = 70 + 210
    // = 280.
    int x0 = kGap + (at % kColumns) * (kPanelWidth + kGap),
        y0 = kTop + (at / kColumns) * (kPanelHeight + 2 * kGap);
    int early = 0;
    for (const SeenRound &round : panel.rounds) {
        early += round.shown == Shown::Early;
    }
    std::string svg = "<g class=\"panel\" data-condition=\"" + xmlText(panel.key) +
                      "\" data-rounds=\"" + std::to_string(panel.rounds.size()) +
                      "\" data-early=\"" + std::to_string(early) + "\">\n";
    svg += format("<rect class=\"frame\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n", x0, y0,
                  kPanelWidth, kPanelHeight);
    svg += "<text class=\"panel-title\" x=\"" + std::to_string(x0) + "\" y=\"" +
           std::to_string(y0 - 6) + "\">" + xmlText(panel.name) + ": early in " +
           std::to_string(early) + " of " + std::to_string(panel.rounds.size()) + "</text>\n";
    // SVG's y grows downwards, so 0 lies on the frame's lower edge and top on its upper one;
    // larger values stay at the upper edge. With top 100, 25 is drawn at y0 + 170 - 42.5. Needs
    // top above 0, which plotSvg sees to.
    auto yOf = [&](double value) {
        return y0 + kPanelHeight - kPanelHeight * std::min(value, top) / top;
    };
    if (!witness) {
        // The timing judge's limit, and glFinish alone's median.
        svg += format("<line class=\"limit\" x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\"/>\n", x0,
                      x0 + kPanelWidth, yOf(e.limitMs), yOf(e.limitMs));
        svg += format("<line class=\"finish\" x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\"/>\n", x0,
                      x0 + kPanelWidth, yOf(e.finishLeftMs), yOf(e.finishLeftMs));
    }
    size_t count = panel.rounds.size();
    for (size_t i = 0; i < count; i++) {
        const SeenRound &round = panel.rounds[i];
        // The half centres each round in its own slot: four rounds stand at 37.5, 112.5, 187.5 and
        // 262.5 from x0. With no rounds the loop body, and so the division, is not reached.
        double x = x0 + kPanelWidth * (i + 0.5) / count;
        svg += std::string("<circle class=\"round ") + shownName(round.shown) + "\"" +
               format(" cx=\"%.1f\" cy=\"%.1f\" r=\"3\">", x, yOf(valueOf(round, witness)));
        svg += std::string("<title>") + shownName(round.shown) +
               format(": left %.1f %% of the work, %.2f ms to the read-back</title></circle>\n",
                      100 * round.leftShare, round.leftMs);
    }
    return svg + "</g>\n";
}

}  // namespace

std::string plotSvg(const Report &r, const std::string &result) {
    const proof::WaitEvidence &e = r.evidence;
    bool witness = e.judge == proof::Judge::Witness;
    std::vector<Panel> panels = panelsOf(e);
    // One scale for every panel: the whole work (witness), or twice the
    // judge's limit and every read-back (timing).
    double top = 100;
    if (!witness) {
        // The floor of 1 ms keeps the scale above 0 for panelSvg's division. With a limit of 4 ms
        // and no read-back above 8, top is 8 and the limit line crosses at half height; a
        // read-back of 11 ms makes it 11.
        top = std::max(2 * e.limitMs, 1.0);
        for (const SeenRound &round : e.seen) {
            top = std::max(top, round.leftMs);
        }
    }
    // Rounds up, so that a last row only partly filled counts: 7 panels give (7 + 2) / 3 = 3.
    int rows = (static_cast<int>(panels.size()) + kColumns - 1) / kColumns;
    int width = kColumns * (kPanelWidth + kGap) + kGap,
        height = kTop + rows * (kPanelHeight + 2 * kGap) + 20;
    std::string title = r.renderer + (r.mesa.empty() ? "" : ", Mesa " + r.mesa) +
                        ", EGL platform " + r.platform + ": " + result;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
           " " + std::to_string(height) + "\" data-result=\"" + xmlText(result) +
           "\" data-judge=\"" + proof::judgeName(e.judge) + "\">\n";
    svg +=
        "<style>text { font: 12px sans-serif; } .title { font-size: 15px; } "
        ".frame { fill: none; stroke: #999; } .limit { stroke: #c00; stroke-dasharray: 4 3; } "
        ".finish { stroke: #06c; stroke-dasharray: 1 2; } .round { stroke: #333; } "
        ".early { fill: #d00; } .covered { fill: #4a4; } .nothing { fill: none; } "
        ".disputed { fill: #e90; }</style>\n";
    svg += "<title>" + xmlText(title) + "</title>\n";
    svg += "<text class=\"title\" x=\"" + std::to_string(kGap) + "\" y=\"24\">" + xmlText(title) +
           "</text>\n";
    std::string scale =
        witness ? "the share of its work each round left, 0 to 100 %, by the witness's counter"
                : format(
                      "what each round's read-back took, 0 to %.1f ms; dashed: the "
                      "timing judge's limit (%.2f ms), dotted: glFinish's (%.2f ms)",
                      top, e.limitMs, e.finishLeftMs);
    svg += "<text class=\"scale\" x=\"" + std::to_string(kGap) + "\" y=\"44\">" + xmlText(scale) +
           "; red: early, green: covered, hollow: nothing shown, orange: disputed</text>\n";
    for (size_t i = 0; i < panels.size(); i++) {
        svg += panelSvg(panels[i], static_cast<int>(i), e, top);
    }
    return svg + "</svg>\n";
}

}  // namespace check
