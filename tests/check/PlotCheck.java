// The check tool's picture (--plot) held to its text: the SVG parses, its
// result is the run's, and each panel draws as early exactly the rounds the
// text counts early for its condition, as early or covered the rounds it
// counts, and as disputed those whose witnesses it says disagreed, so that
// a picture cannot show a run other than the one it reports; and the run's
// text names the picture, its title the text's renderer, and its scale
// holds every round. Prints ok:/FAIL: lines.
// usage: java PlotCheck.java FILE.svg TOOL_OUTPUT
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

public class PlotCheck {
    private static int failures;

    private static void check(boolean ok, String what) {
        System.out.println((ok ? "ok:   " : "FAIL: ") + what);
        if (!ok) failures++;
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 2) {
            System.err.println("usage: java PlotCheck.java FILE.svg TOOL_OUTPUT");
            System.exit(2);
        }
        // A driver's strings reach the text as they are, UTF-8 or not.
        String text = new String(Files.readAllBytes(Path.of(args[1])), StandardCharsets.UTF_8);
        Document svg;
        try {
            DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
            factory.setNamespaceAware(true);
            svg = factory.newDocumentBuilder().parse(Path.of(args[0]).toFile());
        } catch (Exception e) {
            check(false, "the plot " + args[0] + " parses: " + e.getMessage());
            System.exit(1);
            return;
        }
        Matcher said = Pattern.compile("(?m)^plot: (.+)$").matcher(text);
        String named = said.find() ? said.group(1) : null;
        check(named != null && Path.of(named).getFileName().equals(Path.of(args[0]).getFileName()),
                "the run says it wrote this picture (" + (named == null ? "no plot: line" : "plot: " + named) + ")");
        Element root = svg.getDocumentElement();
        check(root.getLocalName().equals("svg"), "the plot is an SVG (its root: " + root.getLocalName() + ")");
        // The title names the driver's renderer as the text gives it, each
        // character XML cannot hold (a control but tab, newline and return;
        // a byte that is not UTF-8) drawn as U+FFFD, the rest kept.
        Matcher renderer = Pattern.compile("(?m)^GL: renderer \"(.*)\", version \"").matcher(text);
        String drawn = svg.getElementsByTagNameNS("http://www.w3.org/2000/svg", "title").item(0).getTextContent();
        String told = renderer.find() ? renderer.group(1).replaceAll("[\\x00-\\x08\\x0b\\x0c\\x0e-\\x1f]", "\ufffd") : null;
        check(told != null && drawn.startsWith(told + ", "), "the title names the renderer as the text does: ["
                + drawn + "], the text's [" + told + "]");
        Matcher result = Pattern.compile("(?m)^result: ([a-z-]+)").matcher(text);
        check(result.find() && root.getAttribute("data-result").equals(result.group(1)),
                "the plot's result, " + root.getAttribute("data-result") + ", is the run's");
        // "the wait after a glFlush: early in 10 of 20 rounds", a line each.
        Map<String, int[]> counted = new HashMap<>();
        // ...; its witnesses disagreed in 8 more", where they did.
        Matcher line = Pattern.compile("(?m)^((?:the wait|glFinish)[^:(]*?)(?: \\([^)]*\\))?: early in (\\d+) of (\\d+) rounds"
                + "(?:.*; its witnesses disagreed in (\\d+) more)?").matcher(text);
        while (line.find()) {
            counted.put(line.group(1), new int[] {Integer.parseInt(line.group(2)), Integer.parseInt(line.group(3)),
                    line.group(4) == null ? 0 : Integer.parseInt(line.group(4))});
        }
        check(!counted.isEmpty(), "the run's text counts the rounds of " + counted.size() + " conditions");
        // The scale holds every round: "0 to 3.2 ms" (timing) or "0 to 100 %" (the witness),
        // against what each round's own title says it left.
        boolean witness = root.getAttribute("data-judge").equals("witness");
        NodeList texts = svg.getElementsByTagNameNS("http://www.w3.org/2000/svg", "text");
        double top = -1;
        for (int i = 0; i < texts.getLength(); i++) {
            Element t = (Element) texts.item(i);
            Matcher scale = Pattern.compile("0 to ([0-9.]+) (ms|%)").matcher(t.getTextContent());
            if (t.getAttribute("class").equals("scale") && scale.find()) top = Double.parseDouble(scale.group(1));
        }
        NodeList titles = svg.getElementsByTagNameNS("http://www.w3.org/2000/svg", "title");
        double most = 0;
        int valued = 0;
        for (int i = 0; i < titles.getLength(); i++) {
            Matcher left = Pattern.compile("left ([0-9.]+) % of the work, ([0-9.]+) ms to the read-back")
                    .matcher(titles.item(i).getTextContent());
            if (!left.find()) continue;
            valued++;
            most = Math.max(most, Double.parseDouble(left.group(witness ? 1 : 2)));
        }
        check(top > 0 && valued > 0 && most <= top + 0.05, "the scale, 0 to " + top + (witness ? " %" : " ms") + ", holds "
                + valued + " rounds, the most " + most);
        NodeList groups = svg.getElementsByTagNameNS("http://www.w3.org/2000/svg", "g");
        int panels = 0, drawnEarly = 0;
        for (int i = 0; i < groups.getLength(); i++) {
            Element panel = (Element) groups.item(i);
            if (!panel.getAttribute("class").equals("panel")) continue;
            panels++;
            String title = panel.getElementsByTagNameNS("http://www.w3.org/2000/svg", "text").item(0).getTextContent();
            String name = title.substring(0, title.indexOf(':'));
            int early = 0, covered = 0, disputed = 0;
            NodeList circles = panel.getElementsByTagNameNS("http://www.w3.org/2000/svg", "circle");
            for (int j = 0; j < circles.getLength(); j++) {
                String kind = ((Element) circles.item(j)).getAttribute("class");
                early += kind.equals("round early") ? 1 : 0;
                covered += kind.equals("round covered") ? 1 : 0;
                disputed += kind.equals("round disputed") ? 1 : 0;
            }
            drawnEarly += early;
            int[] want = counted.remove(name);
            check(want != null && want[0] == early && want[1] == early + covered && want[2] == disputed,
                    name + ": drawn " + early + " early of " + (early + covered) + ", " + disputed + " disputed"
                            + (want == null ? ", a condition the text does not count"
                                            : ", the text " + want[0] + " of " + want[1] + ", " + want[2] + " disputed"));
        }
        check(counted.isEmpty(), "every condition the text counts has its panel (left: " + counted.keySet() + ")");
        System.out.println("plot: " + panels + " panels, " + drawnEarly + " rounds drawn early");
        System.exit(failures == 0 ? 0 : 1);
    }
}
