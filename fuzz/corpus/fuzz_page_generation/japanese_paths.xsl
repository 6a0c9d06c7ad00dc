<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:msxsl="urn:schemas-microsoft-com:xslt">
<xsl:variable name="f"><i>一</i><i>二</i></xsl:variable>
<xsl:template match="title[/notice/@id = 1]"><h1 title="{/通知/@版}{{/様}}"><xsl:value-of select="concat(/notice/title, '/様', count(/ 通知/本文 | a and/申))"/></h1></xsl:template>
<xsl:template match="/"><div><xsl:apply-templates select="//title"/><xsl:value-of select="count(msxsl:node-set($f)/i)"/></div></xsl:template>
</xsl:stylesheet>
