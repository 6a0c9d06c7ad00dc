/*
 * Settles the worker role before any toolkit object exists, then runs the window.
 */
#include "app/startup.h"
#include "app/worker_mode.h"

int main(int argc, char** argv) {
    serve_as_worker_if_started_as_one();
    return run_orvane(argc, argv);
}
