<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns:str="http://exslt.org/strings" xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:output method="text"/>
  <xsl:template match="/"><xsl:value-of select="str:padding(3, '-')"/><xsl:for-each select="//*"><xsl:value-of select="name()"/></xsl:for-each>
  <exsl:document href="out.txt">x</exsl:document><xsl:message terminate="yes">stop</xsl:message></xsl:template>
</xsl:stylesheet>
