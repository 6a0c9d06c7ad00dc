<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns:msxsl="urn:schemas-microsoft-com:xslt" xmlns:user="urn:user" exclude-result-prefixes="msxsl user">
<msxsl:script language="JScript" implements-prefix="user"><![CDATA[
function era(d) { var y = parseInt(d.substr(0, 4), 10); return "令和" + (y - 2018) + "年"; }
function names(l) { var s = "", n; while ((n = l.nextNode()) != null) s += n.nodeName + n.text + n.xml + n.getAttribute("id") + n.childNodes.length; return s; }
]]></msxsl:script>
<xsl:template match="/"><html><body><p><xsl:value-of select="user:era('2024-05-01')"/></p><p><xsl:value-of select="user:names(//*|//@*|//text())"/></p></body></html></xsl:template>
</xsl:stylesheet>
