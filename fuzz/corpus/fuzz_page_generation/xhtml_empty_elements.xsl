<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns="http://www.w3.org/1999/xhtml">
<xsl:output doctype-system="about:legacy-compat" indent="yes"/>
<xsl:template match="/"><html><head><title>t</title></head><body><a name="top"/><h1>h</h1><div/><table><tr><td/></tr></table><textarea/><br/><script>var a = 1;</script><style>p > b {}</style><!-- c --><?pi x?></body></html></xsl:template>
</xsl:stylesheet>
