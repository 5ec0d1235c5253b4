// Times the language server's work in-process, for bench/lsp-bench.py:
//   lsp-bench edits SCRIPT N   - N edits of one number in SCRIPT, each followed by the
//                                checks and the diagnostics as sent (JSON text);
//                                prints the median and 90th percentile in ms
//   lsp-bench sweep SCRIPT N   - N sweeps of SCRIPT with their diagnostics and code
//                                lenses; prints the first and the median in ms
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lsp/lsp-analysis.h"
#include "lsp/lsp-document.h"
#include "lsp/lsp-sweep.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lsp-bench edits|sweep SCRIPT N\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int n = std::atoi(argv[3]);
  const std::string uri = "file:///bench.txt";
  lsp_document doc(script, 1, lsp_encoding::utf16);
  std::vector<double> ms;
  if (std::strcmp(argv[1], "edits") == 0) {
    // The tens of the first stay after the middle of the text, typed over with each
    // digit in turn: stays of 2 and 12 to 32 are valid, 42 to 92 out of range.
    size_t at = script.find(" S ", script.size() / 2);
    at = at == std::string::npos ? script.size() / 2 : at + 3;
    while (at < script.size() && (script[at] < '0' || script[at] > '9')) ++at;
    const nlohmann::json position = doc.position(at);
    const nlohmann::json end = {{"line", position["line"]},
                                {"character", position["character"].get<int>() + 1}};
    size_t errors = 0;
    for (int k = 0; k < n; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      std::string error;
      doc.apply_change({{"range", {{"start", position}, {"end", end}}},
                        {"text", std::string(1, static_cast<char>('0' + k % 10))}},
                       error);
      const lsp_analysis a = lsp_analyze(doc);
      const std::string sent = lsp_diagnostics(uri, "bench.txt", doc, a, nullptr).dump();
      ms.push_back(ms_since(t0));
      errors += a.check.errors != 0;
    }
    std::printf("%.3f %.3f %zu\n", percentile(ms, 0.5), percentile(ms, 0.9), errors);
    return 0;
  }
  const lsp_analysis a = lsp_analyze(doc);
  const std::atomic<bool> stale{false};
  for (int k = 0; k < n; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    std::shared_ptr<const sweep_result> r = lsp_sweep_run(script, stale);
    const std::string sent = lsp_diagnostics(uri, "bench.txt", doc, a, r.get()).dump() +
                             lsp_code_lenses(doc, r.get()).dump();
    ms.push_back(ms_since(t0));
  }
  std::printf("%.3f %.3f\n", ms.front(), percentile(ms, 0.5));
  return 0;
}
