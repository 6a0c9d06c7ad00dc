#!/usr/bin/env bash
# Script benchmark: the preview page (orvane-cli render) of a form whose stylesheet turns 1,000
# dates into era dates with a JScript function (msxsl:script), against the same stylesheet with
# the function written in XSLT, measured in one run. The two pages must be the same.
# Goal: time <= 1.1 x the XSLT one.
#   bench/scripts.sh       (ORVANE_BUILD_DIR: build tree, default build/;
#                           ORVANE_BENCH_DIR: where the corpus is kept, default /tmp/orvane-bench)
set -euo pipefail
source "$(dirname "$0")/common.sh"
calls=1000
repeats=9
goal=1.1
cli="$(cli_program)"

corpus="$bench_dir/scripts-$calls"
if [[ ! -f "$corpus/.complete" ]]; then
  rm -rf "$corpus"
  mkdir -p "$corpus/jscript" "$corpus/xslt"
  python3 - "$corpus" "$calls" <<'PY'
import random, sys
folder, calls = sys.argv[1], int(sys.argv[2])
head = """<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns:msxsl="urn:schemas-microsoft-com:xslt" xmlns:user="urn:forms" exclude-result-prefixes="msxsl user">
<xsl:output method="html" encoding="UTF-8"/>
"""
page = """<xsl:template match="/"><html><head><title>届出一覧</title></head><body><h1>届出一覧</h1><table>
<xsl:for-each select="届出一覧/届出"><tr><td><xsl:value-of select="氏名"/></td><td>{era}</td></tr></xsl:for-each>
</table></body></html></xsl:template>
</xsl:stylesheet>
"""
jscript = head + """<msxsl:script language="JScript" implements-prefix="user"><![CDATA[
function era(d) {
    var y = parseInt(d.substr(0, 4), 10), m = parseInt(d.substr(5, 2), 10), day = parseInt(d.substr(8, 2), 10);
    if (y > 2019 || (y == 2019 && m >= 5)) return "令和" + (y == 2019 ? "元" : y - 2018) + "年" + m + "月" + day + "日";
    return "平成" + (y - 1988) + "年" + m + "月" + day + "日";
}
]]></msxsl:script>
""" + page.format(era='<xsl:value-of select="user:era(string(日付))"/>')
xslt = head + """<xsl:template name="era"><xsl:param name="d"/>
<xsl:variable name="y" select="number(substring($d, 1, 4))"/>
<xsl:variable name="m" select="number(substring($d, 6, 2))"/>
<xsl:variable name="day" select="number(substring($d, 9, 2))"/>
<xsl:choose>
<xsl:when test="$y &gt; 2019 or ($y = 2019 and $m &gt;= 5)"><xsl:value-of select="concat('令和', substring('元', 1, number($y = 2019)), substring($y - 2018, 1, number($y != 2019) * 4), '年', $m, '月', $day, '日')"/></xsl:when>
<xsl:otherwise><xsl:value-of select="concat('平成', $y - 1988, '年', $m, '月', $day, '日')"/></xsl:otherwise>
</xsl:choose></xsl:template>
""" + page.format(era='<xsl:call-template name="era"><xsl:with-param name="d" select="string(日付)"/></xsl:call-template>')
random.seed(7)
rows = "".join("<届出><氏名>山田 太郎{0}</氏名><日付>{1:04d}-{2:02d}-{3:02d}</日付></届出>\n".format(
    i, random.randint(2010, 2026), random.randint(1, 12), random.randint(1, 28)) for i in range(calls))
for name, stylesheet in (("jscript", jscript), ("xslt", xslt)):
    with open(f"{folder}/{name}/view.xsl", "w", encoding="utf-8") as f:
        f.write(stylesheet)
    with open(f"{folder}/{name}/doc.xml", "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<?xml-stylesheet type="text/xsl" href="view.xsl"?>\n<届出一覧>\n' + rows + "</届出一覧>\n")
PY
  touch "$corpus/.complete"
fi
work="$(mktemp -d "$bench_dir/scripts-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# /usr/bin/time counts in hundredths of a second, too coarse for pages of some 30 ms: the
# time is taken from the shell's clock around it ("seconds peak_kilobytes").
timed() {
  local name="$1" start
  start="$EPOCHREALTIME"
  measure "$cli" render "$corpus/$name/doc.xml" -o "$work/$name.html" > "$work/peak"
  awk -v end="$EPOCHREALTIME" -v start="$start" -v peak="$(cut -d' ' -f2 "$work/peak")" 'BEGIN { print end - start, peak }'
}
for run in $(seq "$repeats"); do
  timed jscript > "$work/jscript-$run.figures"
  timed xslt > "$work/xslt-$run.figures"
done
# Both pages came through their stylesheets, and the script gave what the template gives.
grep -q '<h1>届出一覧</h1>' "$work/jscript.html" || { echo "the page did not take the XSLT route" >&2; exit 1; }
cmp -s "$work/jscript.html" "$work/xslt.html" || { echo "the script's page differs from the template's" >&2; exit 1; }
best() { cut -d' ' -f1 "$work"/"$1"-*.figures | sort -n | head -1; }
peak() { cut -d' ' -f2 "$work"/"$1"-*.figures | sort -n | tail -1; }

echo "| what | orvane | anchor | ratio | goal | peak memory |"
echo "|---|---|---|---|---|---|"
awk -v calls="$calls" -v repeats="$repeats" -v goal="$goal" -v script="$(best jscript)" -v xslt="$(best xslt)" \
    -v script_peak="$(peak jscript)" -v xslt_peak="$(peak xslt)" 'BEGIN {
  ratio = script / xslt
  printf "| page of a form calling a JScript function %d times against the function in XSLT, best of %d | %.1f ms | %.1f ms | %.2f× %s | ≤ %.1f× | %.0f MB (XSLT %.0f MB) |\n",
         calls, repeats, script * 1000, xslt * 1000, ratio, (ratio <= goal ? "(met)" : "(missed)"), goal,
         script_peak / 1024, xslt_peak / 1024
}'
