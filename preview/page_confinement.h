#pragma once

#include <string>
#include <string_view>

#include "catalogue/package_files.h"

// The notice, on screen only, that a page's scripts do not run.
extern const std::string_view script_notice_html;

// Where the references of a stylesheet's page lead.
struct PageReferences {
    std::string folder_uri;  // the document's folder, a file URI ending in "/"
    bool write_resolved;     // relative references written out against folder_uri
    SourceRoot& package;     // the only place a reference may lead to on the disk
};

// Makes a stylesheet's page (UTF-8) hold no way out, whatever its markup, without relying on
// its policy alone. Read as a browser's HTML tokenizer reads it:
// - Every resource URL (src, each candidate of srcset and imagesrcset, poster, data,
//   background, codebase, classid, archive, ping, lowsrc, dynsrc, longdesc, action,
//   formaction, manifest, icon, href and xlink:href of all but links, and url(), src(),
//   image-set() and @import in style elements and in every attribute) that is not a
//   fragment, a data: URL or a file URL of a regular file inside the package becomes
//   about:invalid. A relative one counts as the file it resolves to; "/…" and "//…" count
//   as leaving the package.
// - A link (<a>, <area>) stays for any other scheme, such as http(s), but is disarmed
//   ("data-disarmed-href") when it leads to a local file that is no regular file inside the
//   package, or that the browser would open as a page of its own (.html, .htm, .xhtml,
//   .xht, .shtml, .svg, .svgz, .xml, .xsl, .xslt, .mht, .mhtml, or no extension). A <base>
//   is disarmed likewise.
// - "<" stands only where a tag, a comment or a declaration starts: in comments, attribute
//   values and the text of style, script, textarea, title, iframe, noembed and noframes it is
//   written as a reference or a CSS or script escape, CDATA sections become text, <xmp> and
//   <plaintext> become <pre> with their text escaped, so the page reads the same in HTML and
//   in SVG or MathML, and so do the later passes over its text.
// - <noscript> becomes <orvane-noscript>, whose content shows; a page with scripts or event
//   handlers begins with a notice, on screen only, that they do not run.
// - What the page leaves open at its end (a tag, a comment, a raw text element, an element)
//   is closed, and </body> and </html> are dropped, so that what follows the page is the
//   last content of its body.
void confine_page(std::string& page, PageReferences& references);
