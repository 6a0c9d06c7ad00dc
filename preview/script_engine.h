#pragma once

#include <duktape.h>
#include <libxml/xpath.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle.h"
#include "base/result.h"

// What the scripts of one transformation may take of the worker, all their contexts together:
// memory (every allocation counted) and time spent running script code.
struct ScriptLimits {
    std::size_t memory = std::size_t{64} << 20;
    std::chrono::milliseconds time = std::chrono::seconds(10);
};

// The memory and time the scripts of one transformation have used. Shared by their contexts;
// it must outlive them.
class ScriptBudget {
public:
    explicit ScriptBudget(ScriptLimits limits = {}) : limits_(limits) {}

    const ScriptLimits& limits() const { return limits_; }
    // Counts an allocation of `size` bytes; false, and the refusal noted, when it would take
    // more than the limit.
    bool take(std::size_t size);
    void give_back(std::size_t size) { used_ -= size; }
    // Whether an allocation was refused since script code last started to run.
    bool memory_refused() const { return memory_refused_; }

    // Script code runs between `start_running` and `stop_running`.
    void start_running();
    void stop_running();
    // Asked by the engine as the code runs; true from the moment the time is used up.
    bool out_of_time();

private:
    ScriptLimits limits_;
    std::size_t used_ = 0;
    bool memory_refused_ = false;
    std::chrono::steady_clock::duration spent_{};
    std::chrono::steady_clock::time_point started_{};
    bool running_ = false;
    bool out_of_time_ = false;
};

// One sandboxed ECMAScript 5 context (Duktape) for the scripts of one namespace: nothing but
// the language's own objects, no file, network, process, timer or host access. XPath values go
// in as strings, numbers, booleans, and node-sets as node lists with the names of MSXML's DOM
// (`length`, `item(i)`, `nextNode()`, `reset()`; each node's `text`, `nodeName`, `nodeValue`,
// `nodeType`, `getAttribute(name)`, `childNodes`, `xml`), valid only during the call they were
// passed to.
class ScriptContext {
public:
    static Result<ScriptContext> create(ScriptBudget& budget);

    // Runs a script's top-level code, which defines its functions.
    Result<> run(std::string_view code, const std::string& file_name);
    // The functions the scripts defined, by the names XPath calls them.
    std::vector<std::string> function_names();
    // Calls the function `name` with XPath values (not taken); the result is a string, a
    // number or a boolean (anything else becomes a string), the caller's to free.
    Result<xmlXPathObjectPtr> call(const std::string& name, xmlXPathObjectPtr* arguments,
                                   int count);

    ScriptContext(ScriptContext&&) noexcept;
    ScriptContext& operator=(ScriptContext&&) noexcept;
    ~ScriptContext();

    // What the engine's allocator and the node lists reach through the heap.
    struct Host;

private:
    ScriptContext(std::unique_ptr<Host> host, duk_context* heap);
    Failure failure_of_error_on_top();

    std::unique_ptr<Host> host_;
    Handle<duk_destroy_heap> heap_;  // after host_, which it uses while it is destroyed
};
