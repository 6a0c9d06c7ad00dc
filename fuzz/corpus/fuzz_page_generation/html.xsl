<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="Shift_JIS"/>
  <xsl:template match="/"><html><head><title><xsl:value-of select="notice/title"/></title></head>
  <body><p><xsl:value-of select="notice/body"/></p></body></html></xsl:template>
</xsl:stylesheet>
