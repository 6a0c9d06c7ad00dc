// A fuzzed page confined: never crashes, and a confined page confined again stays as it is
// (each "<" left stands where markup starts, nothing is left open), its script notice aside.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/package_files.h"
#include "fuzz/fuzz_sandbox.h"
#include "preview/page_confinement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SourceRoot package(fuzz_sandbox().string());
    PageReferences references{"file://" + fuzz_sandbox().string() + "/", false, package};
    std::string page(reinterpret_cast<const char*>(data), size);
    confine_page(page, references);
    if (page.find(script_notice_html) != std::string::npos) {
        return 0;
    }
    std::string again = page;
    confine_page(again, references);
    if (again != page) {
        std::abort();
    }
    return 0;
}
