// The refusal lines: one text for every backend, byte for byte what users and tests read.
#include "toolkit/refusal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/dialog_bound.hpp"
#include "toolkit/download_policy.hpp"

namespace mirel::toolkit {
namespace {

struct line_case {
  std::string_view name;
  std::string line, expected;
};

TEST(refusal, each_line_reads_as_the_backends_have_always_written_it) {
  const line_case cases[] = {
      {"a dialog while another shows",
       refusal_line(refused_thing::dialog, refusal_reason(dialog_verdict::refuse_busy)),
       "mirel: dialog refused (another dialog is showing)"},
      {"a dialog of a frame",
       refusal_line(refused_thing::dialog, refusal_reason(dialog_verdict::refuse_frame)),
       "mirel: dialog refused (a frame of another origin)"},
      {"a print request without input",
       refusal_line(refused_thing::print_request, refusal_reason(dialog_verdict::refuse_paused)),
       "mirel: print request refused (too many dialogs without input)"},
      {"a frame's download",
       refusal_line(download_verdict::not_the_top_level_document, "https://app.example/f.bin"),
       "mirel: download refused (not the top-level document): https://app.example/f.bin"},
      {"another origin's file",
       refusal_line(download_verdict::response_not_app_origin, "https://other.example/x?a=1#b"),
       "mirel: download refused (the file is not from the app origin): "
       "https://other.example/x?a=1#b"},
      {"too many downloads", refusal_line(download_verdict::too_many_waiting, "blob:https://a/1"),
       "mirel: download refused (too many downloads waiting): blob:https://a/1"},
      {"a new window from a frame",
       refusal_line(refused_thing::new_window, "not the top-level document's",
                    "https://other.example/"),
       "mirel: new window refused (not the top-level document's): https://other.example/"},
      {"an empty address is still named", refusal_line(refused_thing::new_window, "refused", ""),
       "mirel: new window refused (refused): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, c.expected);
  }
}

TEST(refusal, is_written_to_stderr_with_its_line_feed) {
  testing::internal::CaptureStderr();
  report_refusal(dialog_verdict::refuse_busy);
  report_refusal(dialog_verdict::refuse_paused, refused_thing::print_request);
  report_refusal(download_verdict::document_not_app_origin, "https://other.example/r.pdf");
  report_refusal(refused_thing::new_window, "no page requests", "https://x.example/");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mirel: dialog refused (another dialog is showing)\n"
            "mirel: print request refused (too many dialogs without input)\n"
            "mirel: download refused (not from the app origin): https://other.example/r.pdf\n"
            "mirel: new window refused (no page requests): https://x.example/\n");
}

}  // namespace
}  // namespace mirel::toolkit
