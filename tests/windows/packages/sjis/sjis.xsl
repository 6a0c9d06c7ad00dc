<?xml version="1.0" encoding="Shift_JIS"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="Shift_JIS"/>
<xsl:template match="/"><html><head><title>納付</title></head><body><h1><xsl:value-of select="notice/title"/></h1><p><xsl:value-of select="notice/item"/></p></body></html></xsl:template>
</xsl:stylesheet>
