// How the companions fail: the words of an exception and the last guard.
#include "failure/failure.h"

#include <cstdio>
#include <exception>
#include <new>

namespace {

const std::string out_of_memory = "out of memory";
const std::string unknown_failure = "unknown failure";

}  // namespace

const std::string& failure_text(std::string& storage) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  } catch (const std::exception& e) {
    try {
      storage = e.what();
      return storage;
    } catch (...) {
      return out_of_memory;
    }
  } catch (...) {
    return unknown_failure;
  }
}

int failure_report(const char* prefix, int status) noexcept {
  // The words come straight from the exception: nothing is copied, so that
  // memory running out is reported like anything else.
  std::fflush(stdout);
  try {
    throw;
  } catch (const tool_failure& e) {
    if (!e.quiet()) std::fprintf(stderr, "%s\n", e.what());
    return e.status();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s%s\n", prefix, out_of_memory.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s%s\n", prefix, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s%s\n", prefix, unknown_failure.c_str());
  }
  return status;
}
