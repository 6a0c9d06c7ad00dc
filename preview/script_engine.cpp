/*
 * Runs scripts in a Duktape heap and lets XPath values pass in and out of their functions. A
 * context is created with its prototypes in place, run() executes code whose global definitions
 * stay in the heap, and call() invokes one of them by name, converting the arguments and the
 * result. The Host, handed to Duktape as its user data, ties these together: allocator, time check
 * and node accessors reach the budget and the current call through it. Engine work goes through
 * protected_call, and a failed run or call leaves its error on the stack for
 * failure_of_error_on_top to turn into text.
 */
#include "preview/script_engine.h"

#include <libxml/tree.h>
#include <libxml/xpathInternals.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <regex>
#include <type_traits>
#include <utility>

#include "base/utf8.h"

struct ScriptContext::Host {
    // Not owned: the budget is the caller's and has to outlive the context.
    ScriptBudget* budget = nullptr;
    // The call now running; each node list and node of a call carries its serial, so that one
    // kept in a variable cannot reach nodes that may be gone by the next call.
    unsigned serial = 0;
    bool calling = false;
    // The vectors behind the node lists of the running call. Script objects hold raw pointers to
    // them, and a deque does not move its elements when it grows at the end, as a vector would.
    std::deque<std::vector<xmlNodePtr>> lists;
};

bool ScriptBudget::take(std::size_t size) {
    // Subtracting cannot wrap, since used_ never gets past the limit here, while used_ + size
    // could overflow. With a limit of 100 and 90 used, 10 is granted and 11 refused.
    if (size > limits_.memory - used_) {
        memory_refused_ = true;
        return false;
    }
    used_ += size;
    return true;
}

// Clears the refusal of an earlier run but not the time spent: the time limit covers all runs on
// this budget together. Each start is to be paired with stop_running, which adds the stretch to
// spent_.
void ScriptBudget::start_running() {
    memory_refused_ = false;
    started_ = std::chrono::steady_clock::now();
    running_ = true;
}

void ScriptBudget::stop_running() {
    spent_ += std::chrono::steady_clock::now() - started_;
    running_ = false;
}

bool ScriptBudget::out_of_time() {
    // Once true, the answer stays true, and while nothing runs only the last finding is reported.
    // With a limit of 5 s and 4 s spent earlier, a run is out of time after a little more than 1
    // s.
    if (!out_of_time_ && running_) {
        out_of_time_ = spent_ + (std::chrono::steady_clock::now() - started_) > limits_.time;
    }
    return out_of_time_;
}

// Duktape's executor asks this every so many instructions once it runs; a true answer throws
// an error that no try or catch of the script can hold up.
extern "C" duk_bool_t orvane_script_out_of_time(void* udata) {
    return static_cast<ScriptContext::Host*>(udata)->budget->out_of_time() ? 1 : 0;
}

namespace {

using Host = ScriptContext::Host;

// Every block the engine allocates is counted against the budget, its size kept before it.
constexpr std::size_t block_header = alignof(std::max_align_t);

// A request for 100 bytes with a header of 16 takes 116 from the budget. The header is as long as
// the strictest alignment, so the address after it is aligned as well as malloc's own.
void* allocate(void* udata, duk_size_t size) {
    ScriptBudget& budget = *static_cast<Host*>(udata)->budget;
    if (!budget.take(size + block_header)) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + block_header));
    if (block == nullptr) {
        // The budget was charged before malloc was tried, so a failure has to undo the charge.
        budget.give_back(size + block_header);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + block_header;
}

void release(void* udata, void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    // Steps back to the address malloc returned; the size stored there tells how much goes back to
    // the budget.
    unsigned char* block = static_cast<unsigned char*>(pointer) - block_header;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<Host*>(udata)->budget->give_back(size + block_header);
    std::free(block);
}

// Follows the contract of realloc: a null pointer allocates, size 0 frees and returns null, and on
// failure the old block stays valid with its old size.
void* reallocate(void* udata, void* pointer, duk_size_t size) {
    if (pointer == nullptr) {
        return allocate(udata, size);
    }
    if (size == 0) {
        release(udata, pointer);
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(pointer) - block_header;
    std::size_t old_size = 0;
    std::memcpy(&old_size, block, sizeof old_size);
    ScriptBudget& budget = *static_cast<Host*>(udata)->budget;
    // Only the difference is charged, the header having been counted when the block was made.
    // Growing from 100 to 160 bytes takes 60, which are given back if realloc fails; a shrinking
    // block returns its difference only after realloc has succeeded.
    if (size > old_size && !budget.take(size - old_size)) {
        return nullptr;
    }
    auto* moved = static_cast<unsigned char*>(std::realloc(block, size + block_header));
    if (moved == nullptr) {
        if (size > old_size) {
            budget.give_back(size - old_size);
        }
        return nullptr;
    }
    if (size < old_size) {
        budget.give_back(old_size - size);
    }
    // The header moved along with the old size in it; release and the next reallocate rely on the
    // new one.
    std::memcpy(moved, &size, sizeof size);
    return moved + block_header;
}

// The user data belongs to the heap, so this works from any C function that is handed a context of
// it.
Host& host_of(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return *static_cast<Host*>(functions.udata);
}

// Runs `body(ctx)` as a protected call on the top `arguments` values of the stack, leaving one
// value in their place: whatever it throws, or the script it runs throws, ends up as that
// value and a result other than DUK_EXEC_SUCCESS. Outside such a call an error ends the process.
template <typename Body>
duk_int_t protected_call(duk_context* ctx, Body&& body, duk_idx_t arguments = 0) {
    using Function = std::remove_reference_t<Body>;
    // A lambda without captures converts to the plain function pointer Duktape wants, so `body`
    // travels as the user data pointer. It returns 0 values where one is asked for, so on success
    // the value left is undefined; callers have to pop it just as they pop an error.
    return duk_safe_call(
        ctx,
        [](duk_context* c, void* udata) -> duk_ret_t {
            (*static_cast<Function*>(udata))(c);
            return 0;
        },
        &body, arguments, 1);
}

// Text from the engine as UTF-8: characters beyond the Basic Multilingual Plane that a script
// wrote as surrogate pairs ("\uD842\uDFB7") are held as two 3-byte codes, joined here.
std::string utf8_text(duk_context* ctx, duk_idx_t index) {
    // The value at `index` must already be a string; callers convert it with duk_to_string first.
    duk_size_t length = 0;
    const char* bytes = duk_get_lstring(ctx, index, &length);
    std::string text(bytes, length);
    if (is_valid_utf8(text)) {
        return text;
    }
    std::string joined;
    const auto at = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    // The bytes ED A0 to ED AF begin a high surrogate (D800 to DBFF), ED B0 to ED BF a low one
    // (DC00 to DFFF). The length test comes first so that a sequence cut short at the end is not
    // read past.
    const auto surrogate = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i + 2 < text.size() && at(i) == 0xED && at(i + 1) >= low && at(i + 1) <= high;
    };
    const auto value = [&](std::size_t i) -> char32_t {
        return ((at(i) & 0x0Fu) << 12) | ((at(i + 1) & 0x3Fu) << 6) | (at(i + 2) & 0x3Fu);
    };
    for (std::size_t i = 0; i < text.size();) {
        if (surrogate(i, 0xA0, 0xAF) && surrogate(i + 3, 0xB0, 0xBF)) {
            append_utf8(joined, 0x10000 + ((value(i) - 0xD800) << 10) + (value(i + 3) - 0xDC00));
            i += 6;
        } else if (surrogate(i, 0xA0, 0xBF)) {
            // A surrogate without its partner has no UTF-8 form, so the replacement character
            // stands in for it.
            append_utf8(joined, 0xFFFD);
            i += 3;
        } else {
            joined += text[i++];
        }
    }
    return joined;
}

// Text libxml2 allocated, pushed and freed (also when pushing it throws).
void push_xml_string(duk_context* ctx, xmlChar* owned) {
    const std::unique_ptr<xmlChar, decltype(xmlFree)> text(owned, xmlFree);
    duk_push_string(ctx, text ? reinterpret_cast<const char*>(text.get()) : "");
}

// The node list and node objects, with the names of MSXML's DOM.

constexpr const char* list_key = DUK_HIDDEN_SYMBOL("list");
// Duktape keeps hidden symbols apart from ordinary property names and out of enumeration, so a
// property "node" or "list" that a script sets on such an object does not collide with these.
constexpr const char* node_key = DUK_HIDDEN_SYMBOL("node");
constexpr const char* serial_key = DUK_HIDDEN_SYMBOL("serial");
constexpr const char* position_key = DUK_HIDDEN_SYMBOL("position");
constexpr const char* list_prototype_key = DUK_HIDDEN_SYMBOL("NodeList");
constexpr const char* node_prototype_key = DUK_HIDDEN_SYMBOL("Node");
// The language's own Date and its getTime, kept where scripts cannot replace them.
constexpr const char* date_key = DUK_HIDDEN_SYMBOL("Date");
constexpr const char* get_time_key = DUK_HIDDEN_SYMBOL("getTime");

// The pointer stored under `key` of `this`, which must belong to the running call.
void* this_pointer(duk_context* ctx, const char* key) {
    const Host& host = host_of(ctx);
    duk_push_this(ctx);
    duk_get_prop_string(ctx, -1, serial_key);
    // A missing serial reads as undefined and fails the number test. Between calls `calling` is
    // false, so even the objects of the latest call are refused then.
    const bool current =
        host.calling && duk_is_number(ctx, -1) && duk_get_uint(ctx, -1) == host.serial;
    duk_pop(ctx);
    // The key is looked up only for a current object. Its absence means the wrong kind of object,
    // such as a list method applied to a node. duk_type_error throws and does not return.
    if (!current || !duk_get_prop_string(ctx, -1, key)) {
        duk_type_error(ctx, "a node or node list used outside the call it was passed to");
    }
    void* pointer = duk_get_pointer(ctx, -1);
    duk_pop_2(ctx);
    return pointer;
}

void push_marked_object(duk_context* ctx, const char* prototype_key, const char* key,
                        void* pointer) {
    duk_push_object(ctx);
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, prototype_key);
    // The stack holds object, stash, prototype. Setting the prototype pops it, so the pop after
    // this removes the stash and leaves the object on top.
    duk_set_prototype(ctx, -3);
    duk_pop(ctx);
    duk_push_pointer(ctx, pointer);
    duk_put_prop_string(ctx, -2, key);
    duk_push_uint(ctx, host_of(ctx).serial);
    duk_put_prop_string(ctx, -2, serial_key);
}

void push_node(duk_context* ctx, xmlNodePtr node) {
    push_marked_object(ctx, node_prototype_key, node_key, node);
}

void push_node_list(duk_context* ctx, std::vector<xmlNodePtr> nodes) {
    // The list moves into the Host before its address is stored in the script object; it stays
    // there until call() clears the lists.
    std::vector<xmlNodePtr>& list = host_of(ctx).lists.emplace_back(std::move(nodes));
    push_marked_object(ctx, list_prototype_key, list_key, &list);
    duk_push_string(ctx, "length");
    duk_push_uint(ctx, static_cast<duk_uint_t>(list.size()));
    // Makes "length" read-only, so that it keeps matching the vector that item and nextNode check
    // against.
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_CLEAR_WRITABLE);
    duk_push_uint(ctx, 0);
    duk_put_prop_string(ctx, -2, position_key);
}

std::vector<xmlNodePtr>& this_list(duk_context* ctx) {
    return *static_cast<std::vector<xmlNodePtr>*>(this_pointer(ctx, list_key));
}

duk_ret_t list_item(duk_context* ctx) {
    const std::vector<xmlNodePtr>& list = this_list(ctx);
    const double index = duk_to_number(ctx, 0);
    // NaN fails both comparisons and gives null, as does any negative number. Fractions are cut
    // off: in a list of 3, index 2.9 gives the last node and 3 gives null.
    if (index >= 0 && index < static_cast<double>(list.size())) {
        push_node(ctx, list[static_cast<std::size_t>(index)]);
    } else {
        duk_push_null(ctx);
    }
    return 1;
}

duk_ret_t list_next_node(duk_context* ctx) {
    const std::vector<xmlNodePtr>& list = this_list(ctx);
    duk_push_this(ctx);
    duk_get_prop_string(ctx, -1, position_key);
    const duk_uint_t position = duk_get_uint(ctx, -1);
    duk_pop(ctx);
    // At the end the position stays where it is, so further calls keep returning null until reset.
    if (position >= list.size()) {
        duk_push_null(ctx);
        return 1;
    }
    // The position is stored before the node is pushed, while `this` is still directly below the
    // value; the node returned is the one at the old position.
    duk_push_uint(ctx, position + 1);
    duk_put_prop_string(ctx, -2, position_key);
    push_node(ctx, list[position]);
    return 1;
}

duk_ret_t list_reset(duk_context* ctx) {
    // Called only for its check: it throws for a stale object or one that is not a list.
    this_list(ctx);
    duk_push_this(ctx);
    duk_push_uint(ctx, 0);
    duk_put_prop_string(ctx, -2, position_key);
    return 0;
}

xmlNodePtr this_node(duk_context* ctx) {
    return static_cast<xmlNodePtr>(this_pointer(ctx, node_key));
}

// A namespace node of an XPath node-set is an xmlNs, which shares only `type` with xmlNode.
const xmlNs* as_namespace(xmlNodePtr node) {
    // Other fields of an xmlNode must not be read from a namespace node, so code that handles any
    // node tests for this type before going further.
    return node->type == XML_NAMESPACE_DECL ? reinterpret_cast<const xmlNs*>(node) : nullptr;
}

// Also given attributes cast to xmlNode, which works because both structures begin with the same
// fields up to and including `ns`.
std::string qualified_name(const xmlNode* node) {
    std::string name;
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        name.append(reinterpret_cast<const char*>(node->ns->prefix)).append(":");
    }
    return name.append(reinterpret_cast<const char*>(node->name));
}

duk_ret_t node_text(duk_context* ctx) {
    const xmlNodePtr node = this_node(ctx);
    if (const xmlNs* ns = as_namespace(node)) {
        duk_push_string(ctx, reinterpret_cast<const char*>(ns->href));
    } else {
        // For an element this is the XPath string value, the text of all its descendants joined.
        push_xml_string(ctx, xmlXPathCastNodeToString(node));
    }
    return 1;
}

duk_ret_t node_name(duk_context* ctx) {
    const xmlNodePtr node = this_node(ctx);
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: duk_push_string(ctx, qualified_name(node).c_str()); break;
    case XML_PI_NODE: duk_push_string(ctx, reinterpret_cast<const char*>(node->name)); break;
    case XML_TEXT_NODE: duk_push_string(ctx, "#text"); break;
    case XML_CDATA_SECTION_NODE: duk_push_string(ctx, "#cdata-section"); break;
    case XML_COMMENT_NODE: duk_push_string(ctx, "#comment"); break;
    case XML_DOCUMENT_FRAG_NODE: duk_push_string(ctx, "#document-fragment"); break;
    // A declaration is named as it is written: "xmlns:p" for the prefix p, plain "xmlns" for the
    // default namespace.
    case XML_NAMESPACE_DECL: {
        const xmlNs* ns = as_namespace(node);
        std::string name = "xmlns";
        if (ns->prefix != nullptr) {
            name.append(":").append(reinterpret_cast<const char*>(ns->prefix));
        }
        duk_push_string(ctx, name.c_str());
        break;
    }
    default: duk_push_string(ctx, "#document"); break;
    }
    return 1;
}

duk_ret_t node_value(duk_context* ctx) {
    const xmlNodePtr node = this_node(ctx);
    switch (node->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: push_xml_string(ctx, xmlNodeGetContent(node)); break;
    case XML_NAMESPACE_DECL:
        duk_push_string(ctx, reinterpret_cast<const char*>(as_namespace(node)->href));
        break;
    // Elements and documents have no value of their own; their content is reached through "text".
    default: duk_push_null(ctx); break;
    }
    return 1;
}

duk_ret_t node_type(duk_context* ctx) {
    const xmlNodePtr node = this_node(ctx);
    switch (node->type) {
    // Presented as an attribute, 2, since that is how a declaration looks in a tag; libxml2's own
    // number for it, 18, is no DOM node type.
    case XML_NAMESPACE_DECL: duk_push_int(ctx, XML_ATTRIBUTE_NODE); break;
    case XML_HTML_DOCUMENT_NODE: duk_push_int(ctx, XML_DOCUMENT_NODE); break;
    default: duk_push_int(ctx, node->type); break;  // libxml2's numbers are the DOM's
    }
    return 1;
}

duk_ret_t node_get_attribute(duk_context* ctx) {
    const std::string wanted = duk_to_string(ctx, 0);
    const xmlNodePtr node = this_node(ctx);
    if (node->type == XML_ELEMENT_NODE) {
        for (xmlAttrPtr attribute = node->properties; attribute != nullptr;
             attribute = attribute->next) {
            // Compared with its prefix and case-sensitively, so "xlink:href" is found only under
            // that full name. Namespace declarations are kept outside `properties` in libxml2 and
            // give null.
            if (qualified_name(reinterpret_cast<xmlNodePtr>(attribute)) == wanted) {
                push_xml_string(ctx, xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute)));
                return 1;
            }
        }
    }
    duk_push_null(ctx);
    return 1;
}

duk_ret_t node_child_nodes(duk_context* ctx) {
    const xmlNodePtr node = this_node(ctx);
    std::vector<xmlNodePtr> children;
    // A namespace node has no `children` field to read. An attribute does keep its value in text
    // children in libxml2, but they are not shown: its list is empty.
    if (node->type != XML_NAMESPACE_DECL && node->type != XML_ATTRIBUTE_NODE) {
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
            children.push_back(child);
        }
    }
    push_node_list(ctx, std::move(children));
    return 1;
}

duk_ret_t node_xml(duk_context* ctx) {
    const xmlNodePtr node = this_node(ctx);
    if (const xmlNs* ns = as_namespace(node)) {
        duk_push_this(ctx);
        // Goes through the nodeName getter of the same object, so a declaration comes out as
        // xmlns:p="..." with the name node_name gives it.
        duk_get_prop_string(ctx, -1, "nodeName");
        duk_push_sprintf(ctx, "%s=\"%s\"", duk_get_string(ctx, -1),
                         reinterpret_cast<const char*>(ns->href));
        return 1;
    }
    const Handle<xmlBufferFree> buffer(xmlBufferCreate());
    // Level 0 and format 0: the node is written without added indentation.
    if (!buffer || xmlNodeDump(buffer.get(), node->doc, node, 0, 0) < 0) {
        duk_generic_error(ctx, "the node could not be serialized");
    }
    const char* text = reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
    // An attribute is written as it stands in a tag, after a space.
    duk_push_string(ctx, node->type == XML_ATTRIBUTE_NODE && *text == ' ' ? text + 1 : text);
    return 1;
}

void define_getter(duk_context* ctx, const char* name, duk_c_function getter) {
    duk_push_string(ctx, name);
    duk_push_c_function(ctx, getter, 0);
    // Takes the getter and the name off the stack, leaving the object on top for the next
    // definition. No setter is given, so assigning to the property does not change it.
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_GETTER);
}

// The prototypes of the node lists and nodes, and the global objects that are the engine's
// own rather than the language's.
void prepare_context(duk_context* ctx) {
    duk_push_heap_stash(ctx);

    duk_push_object(ctx);
    static const duk_function_list_entry list_methods[] = {{"item", list_item, 1},
                                                           {"nextNode", list_next_node, 0},
                                                           {"reset", list_reset, 0},
                                                           {nullptr, nullptr, 0}};
    duk_put_function_list(ctx, -1, list_methods);
    // The stash is below the finished prototype and takes it over; push_marked_object looks it up
    // there for each new object.
    duk_put_prop_string(ctx, -2, list_prototype_key);

    duk_push_object(ctx);
    static const duk_function_list_entry node_methods[] = {{"getAttribute", node_get_attribute, 1},
                                                           {nullptr, nullptr, 0}};
    duk_put_function_list(ctx, -1, node_methods);
    define_getter(ctx, "text", node_text);
    define_getter(ctx, "nodeName", node_name);
    define_getter(ctx, "nodeValue", node_value);
    define_getter(ctx, "nodeType", node_type);
    define_getter(ctx, "childNodes", node_child_nodes);
    define_getter(ctx, "xml", node_xml);
    duk_put_prop_string(ctx, -2, node_prototype_key);

    duk_get_global_string(ctx, "Date");
    duk_get_prop_string(ctx, -1, "prototype");
    duk_get_prop_string(ctx, -1, "getTime");
    // The stack is now stash, Date, prototype, getTime, so -4 is the stash. This has to happen
    // before the first script runs, since a script could replace Date or its getTime.
    duk_put_prop_string(ctx, -4, get_time_key);
    duk_pop(ctx);
    duk_put_prop_string(ctx, -2, date_key);
    duk_pop(ctx);

    duk_push_global_object(ctx);
    for (const char* engine_own : {"Duktape", "performance", "CBOR"}) {
        duk_del_prop_string(ctx, -1, engine_own);
    }
    duk_pop(ctx);
}

void push_argument(duk_context* ctx, xmlXPathObjectPtr argument) {
    switch (argument->type) {
    case XPATH_STRING:
        duk_push_string(ctx, reinterpret_cast<const char*>(argument->stringval));
        break;
    case XPATH_NUMBER: duk_push_number(ctx, argument->floatval); break;
    case XPATH_BOOLEAN: duk_push_boolean(ctx, argument->boolval); break;
    case XPATH_NODESET:
    case XPATH_XSLT_TREE: {
        const xmlNodeSet* set = argument->nodesetval;
        // libxml2 may represent an empty node-set by a null pointer; the script still gets a list,
        // of length 0.
        push_node_list(ctx, set != nullptr
                                ? std::vector<xmlNodePtr>(set->nodeTab, set->nodeTab + set->nodeNr)
                                : std::vector<xmlNodePtr>{});
        break;
    }
    default: push_xml_string(ctx, xmlXPathCastToString(argument)); break;
    }
}

// Converts the value on top of the stack into a new XPath object, null when libxml2 cannot
// allocate it. A function that returns nothing gives the empty string rather than "undefined";
// objects and arrays go through their string conversion, which can run script code and throw.
xmlXPathObjectPtr result_of(duk_context* ctx) {
    switch (duk_get_type(ctx, -1)) {
    case DUK_TYPE_NUMBER: return xmlXPathNewFloat(duk_get_number(ctx, -1));
    case DUK_TYPE_BOOLEAN: return xmlXPathNewBoolean(duk_get_boolean(ctx, -1));
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NULL: return xmlXPathNewCString("");
    default: duk_to_string(ctx, -1); return xmlXPathNewString(BAD_CAST utf8_text(ctx, -1).c_str());
    }
}

// The local date and time of the forms JScript's Date reads besides ISO 8601: "2024/05/01"
// and "5/1/2024", each perhaps followed by "9:30" or "9:30:15"; nullopt for anything else.
struct LocalTime {
    double year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

std::optional<LocalTime> jscript_local_time(const char* text) {
    static const std::regex form(
        R"( *(?:(\d{4})/(\d{1,2})/(\d{1,2})|(\d{1,2})/(\d{1,2})/(\d{4}))(?: +(\d{1,2}):(\d{2})(?::(\d{2}))?)? *)");
    // None is longer; std::regex would recurse once for each character of a longer text.
    constexpr std::size_t longest = 64;
    std::cmatch parts;
    // The length is tested first, so the expression never sees a text of more than 64 characters.
    if (std::strlen(text) > longest || !std::regex_match(text, parts, form)) {
        return std::nullopt;
    }
    // Groups that did not take part count as 0, so a date without a time means midnight.
    const auto part = [&](int index) {
        return parts[index].matched ? std::stod(parts[index]) : 0;
    };
    // Groups 1 to 3 are year, month, day and groups 4 to 6 month, day, year. "5/1/2024 9:30"
    // leaves group 1 unmatched and gives year 2024, month 5, day 1, hour 9, minute 30, second 0.
    const bool year_first = parts[1].matched;
    const LocalTime time{part(year_first ? 1 : 6),
                         part(year_first ? 2 : 4),
                         part(year_first ? 3 : 5),
                         part(7),
                         part(8),
                         part(9)};
    // The day is not checked against its month: "2024/02/31" passes, and the Date constructor
    // carries it over to March 2.
    const bool in_range = time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= 31 &&
                          time.hour <= 23 && time.minute <= 59 && time.second <= 59;
    return in_range ? std::optional<LocalTime>(time) : std::nullopt;
}

}  // namespace

// Duktape asks this for a date text that is not ISO 8601: the time value of one of JScript's
// forms, as `new Date(year, month - 1, day, hour, minute, second)` gives it in local time,
// pushed; false, and nothing pushed, for any other text (Date then gives NaN).
extern "C" duk_bool_t orvane_script_parse_date(duk_context* ctx, const char* text) {
    const std::optional<LocalTime> time = jscript_local_time(text);
    if (!time) {
        return 0;
    }
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, get_time_key);
    duk_get_prop_string(ctx, -2, date_key);
    // Date counts months from 0, so May, 5 in the text, is passed as 4.
    for (const double part :
         {time->year, time->month - 1, time->day, time->hour, time->minute, time->second}) {
        duk_push_number(ctx, part);
    }
    // Leaves stash, getTime and the new date on the stack, which is the order duk_call_method
    // expects of function and `this`. The call replaces those two by the time value, and removing
    // the stash leaves it alone on top.
    duk_new(ctx, 6);
    duk_call_method(ctx, 0);
    duk_remove(ctx, -2);
    return 1;
}

Result<ScriptContext> ScriptContext::create(ScriptBudget& budget) {
    auto host = std::make_unique<Host>();
    host->budget = &budget;
    // Creating the heap already allocates, so the Host needs its budget set before this. Duktape
    // keeps the Host's address from here on.
    duk_context* heap = duk_create_heap(allocate, reallocate, release, host.get(), nullptr);
    if (heap == nullptr) {
        return Failure{"the script engine could not start within " +
                       std::to_string(budget.limits().memory >> 20) + " MB"};
    }
    // Takes ownership of host and heap before the preparation, which may fail.
    ScriptContext context(std::move(host), heap);
    if (protected_call(heap, [](duk_context* c) { prepare_context(c); }) != DUK_EXEC_SUCCESS) {
        return context.failure_of_error_on_top();
    }
    duk_pop(heap);
    return context;
}

ScriptContext::ScriptContext(std::unique_ptr<Host> host, duk_context* heap)
    : host_(std::move(host)), heap_(heap) {}
// Moving transfers the pointer to the Host, not the Host itself, so the address Duktape holds
// stays right. These members are defined here because Host is a complete type only in this file.
ScriptContext::ScriptContext(ScriptContext&&) noexcept = default;
ScriptContext& ScriptContext::operator=(ScriptContext&&) noexcept = default;
ScriptContext::~ScriptContext() = default;

// Expects a failed protected call's error on top of the stack and takes it off on each path. The
// budget's limits are looked at first, and in those cases the error itself is not described.
Failure ScriptContext::failure_of_error_on_top() {
    duk_context* ctx = heap_.get();
    const ScriptBudget& budget = *host_->budget;
    Failure failure;
    if (budget.memory_refused()) {
        failure.text =
            "the scripts needed more than " + std::to_string(budget.limits().memory >> 20) + " MB";
    } else if (host_->budget->out_of_time()) {
        // A limit of 5000 reads "5 s", one of 1500 reads "1500 ms".
        const auto milliseconds = budget.limits().time.count();
        failure.text = "the scripts ran longer than " +
                       (milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                                 : std::to_string(milliseconds) + " ms");
    } else {
        // Asked as script code is: a script may have given the error members that throw or run on.
        host_->budget->start_running();
        const duk_int_t described = protected_call(
            ctx,
            [&](duk_context* c) {
                std::string line;
                // The line number has to be fetched before duk_to_string, which replaces the error
                // by its text. Thrown values that are not errors, such as a plain string, have no
                // line.
                if (duk_is_error(c, -1)) {
                    duk_get_prop_string(c, -1, "lineNumber");
                    if (duk_is_number(c, -1)) {
                        line = " (line " + std::to_string(duk_get_int(c, -1)) + ")";
                    }
                    duk_pop(c);
                }
                duk_to_string(c, -1);
                failure.text = utf8_text(c, -1) + line;
            },
            1);
        host_->budget->stop_running();
        // The description itself threw or ran out of time; its own error now takes the place of
        // the first one and is popped below.
        if (described != DUK_EXEC_SUCCESS) {
            failure.text = "an error that has no description";
        }
    }
    duk_pop(ctx);
    return failure;
}

Result<> ScriptContext::run(std::string_view code, const std::string& file_name) {
    duk_context* ctx = heap_.get();
    host_->budget->start_running();
    const duk_int_t outcome = protected_call(ctx, [&](duk_context* c) {
        duk_push_lstring(c, code.data(), code.size());
        duk_push_string(c, file_name.c_str());
        // Takes source and file name off the stack and leaves a function. Syntax errors are thrown
        // here, errors of the running code by the call after it, and both end up in the same
        // outcome.
        duk_compile(c, 0);
        duk_call(c, 0);
    });
    host_->budget->stop_running();
    if (outcome != DUK_EXEC_SUCCESS) {
        return failure_of_error_on_top();
    }
    duk_pop(ctx);
    return {};
}

std::vector<std::string> ScriptContext::function_names() {
    std::vector<std::string> names;
    duk_context* ctx = heap_.get();
    const duk_int_t outcome = protected_call(ctx, [&](duk_context* c) {
        duk_push_global_object(c);
        // The language's own globals are not enumerable, so what remains are globals that scripts
        // defined, including variables that hold a function.
        duk_enum(c, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
        while (duk_next(c, -1, 1)) {
            if (duk_is_callable(c, -1)) {
                // duk_next pushed the key below the value; both have to go before the next step.
                names.emplace_back(duk_get_string(c, -2));
            }
            duk_pop_2(c);
        }
    });
    duk_pop(ctx);
    return outcome == DUK_EXEC_SUCCESS ? names : std::vector<std::string>{};
}

Result<xmlXPathObjectPtr> ScriptContext::call(const std::string& name, xmlXPathObjectPtr* arguments,
                                              int count) {
    duk_context* ctx = heap_.get();
    // A new serial cuts off the nodes and lists that scripts kept from earlier calls.
    ++host_->serial;
    host_->calling = true;
    host_->budget->start_running();
    xmlXPathObjectPtr result = nullptr;
    const duk_int_t outcome = protected_call(ctx, [&](duk_context* c) {
        // The engine asks only every so many instructions: a short call must not start once
        // the time is used up.
        if (host_->budget->out_of_time()) {
            duk_range_error(c, "out of time");
        }
        duk_push_global_object(c);
        // An unknown name gives undefined, which the test after it turns into an error with the
        // name in it.
        duk_get_prop_string(c, -1, name.c_str());
        if (!duk_is_callable(c, -1)) {
            duk_type_error(c, "%s is not a function", name.c_str());
        }
        for (int i = 0; i < count; ++i) {
            push_argument(c, arguments[i]);
        }
        duk_call(c, count);
        // Converted inside the protected call, because turning an object into a string can throw.
        result = result_of(c);
    });
    host_->budget->stop_running();
    host_->calling = false;
    // Cleared only once the script has stopped. Objects that still point to these lists are
    // refused by this_pointer before the pointer is used.
    host_->lists.clear();
    if (outcome != DUK_EXEC_SUCCESS) {
        xmlXPathFreeObject(result);
        return failure_of_error_on_top();
    }
    duk_pop(ctx);
    // The script succeeded, but libxml2 could not allocate the result object.
    if (result == nullptr) {
        return Failure{"out of memory"};
    }
    // Newly created by result_of, this object now belongs to the caller; the arguments are not
    // freed here.
    return result;
}
