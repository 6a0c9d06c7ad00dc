# Duktape, the engine of stylesheet scripts, compiled into the build from the one-file source
# that Debian's duktape-dev ships (the same source for the Linux and the Windows build). Its
# configuration is Debian's with the executor's interrupt switched on, which Debian's own
# library is built without: only that stops a script such as `while (true) {}` at a deadline.
# The hooks it calls are the script engine's (preview/): orvane_script_out_of_time, and
# orvane_script_parse_date for the date texts JScript reads besides ISO 8601 ("2024/05/01"),
# in place of Debian's strptime("%c"), which reads the user's locale on Linux and nothing on
# Windows.
set(ORVANE_DUKTAPE_SOURCE /usr/share/duktape CACHE PATH "Duktape's duktape.c, duktape.h and duk_config.h")
set(duktape_dir ${PROJECT_BINARY_DIR}/duktape)

file(READ ${ORVANE_DUKTAPE_SOURCE}/duk_config.h duktape_config)
set(duktape_overrides [[
#define DUK_USE_CPP_EXCEPTIONS
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) orvane_script_out_of_time(udata)
#define DUK_USE_DATE_PARSE_STRING(ctx, str) orvane_script_parse_date((ctx), (str))
#if defined(__cplusplus)
extern "C" {
#endif
duk_bool_t orvane_script_out_of_time(void *udata);
duk_bool_t orvane_script_parse_date(struct duk_hthread *ctx, const char *str);
#if defined(__cplusplus)
}
#endif
]])
string(FIND "${duktape_config}" "/* __OVERRIDE_DEFINES__ */" override_place)
if(override_place EQUAL -1)
  message(FATAL_ERROR "${ORVANE_DUKTAPE_SOURCE}/duk_config.h has no place for overrides")
endif()
string(REPLACE "/* __OVERRIDE_DEFINES__ */" "${duktape_overrides}" duktape_config "${duktape_config}")
# Copied only when it changes, so that configuring again does not rebuild the engine.
file(WRITE ${duktape_dir}/duk_config.h.new "${duktape_config}")
configure_file(${duktape_dir}/duk_config.h.new ${duktape_dir}/duk_config.h COPYONLY)
configure_file(${ORVANE_DUKTAPE_SOURCE}/duktape.h ${duktape_dir}/duktape.h COPYONLY)
configure_file(${ORVANE_DUKTAPE_SOURCE}/duktape.c ${duktape_dir}/duktape.c COPYONLY)

# As C++, with errors thrown as C++ exceptions rather than by longjmp, so that the destructors
# of the functions it calls back run when a script's error passes through them.
set_source_files_properties(${duktape_dir}/duktape.c PROPERTIES LANGUAGE CXX)
add_library(orvane_duktape STATIC ${duktape_dir}/duktape.c)
target_include_directories(orvane_duktape SYSTEM PUBLIC ${duktape_dir})
# Duktape's own code, written for C99 and C++11, is not held to the project's warnings.
set_target_properties(orvane_duktape PROPERTIES CXX_STANDARD 11)
target_compile_options(orvane_duktape PRIVATE -w)
if(NOT WIN32)
  target_link_libraries(orvane_duktape PRIVATE m)
endif()
