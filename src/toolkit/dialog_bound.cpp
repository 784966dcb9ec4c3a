// Which of a page's modal dialogs a window shows.
#include "toolkit/dialog_bound.hpp"

#include <utility>

#include "url/url.hpp"

namespace mirel::toolkit {

std::string_view refusal_reason(dialog_verdict verdict) noexcept {
  switch (verdict) {
    case dialog_verdict::refuse_frame:
      return "a frame of another origin";
    case dialog_verdict::refuse_busy:
      return "another dialog is showing";
    case dialog_verdict::refuse_paused:
      return "too many dialogs without input";
    case dialog_verdict::show:
      break;
  }
  return {};
}

void report_refusal(dialog_verdict verdict, refused_thing thing) {
  report_refusal(thing, refusal_reason(verdict));
}

dialog_asker dialog_asker_of(std::string_view asking_document, std::string_view top_document) {
  const auto asking = url::parse(asking_document);
  const auto top = url::parse(top_document);
  if (!asking || !top) return dialog_asker::unknown;
  // Opaque origins ("null": data:, sandboxed documents) are never the top-level one's.
  const auto origin = asking->origin();
  if (origin == "null" || origin != top->origin()) return dialog_asker::other_origin_frame;
  return dialog_asker::top_level;
}

dialog_bound::dialog_bound(now_function now) : m_now(std::move(now)) {}

dialog_verdict dialog_bound::admit(dialog_asker asker, std::uint64_t last_press) {
  if (asker == dialog_asker::other_origin_frame) return dialog_verdict::refuse_frame;
  if (m_showing) return dialog_verdict::refuse_busy;
  const auto now = m_now();
  if (last_press != m_press) {
    // The user pressed something in the window since the last one: the page is being used.
    m_press = last_press;
    m_shown.clear();
    m_paused_until.reset();
  }
  if (m_paused_until && now < *m_paused_until) return dialog_verdict::refuse_paused;
  m_paused_until.reset();
  while (!m_shown.empty() && now - m_shown.front() >= run_span) m_shown.pop_front();
  if (m_shown.size() >= unprompted_limit) {
    m_paused_until = now + pause;
    m_shown.clear();
    return dialog_verdict::refuse_paused;
  }
  m_shown.push_back(now);
  m_showing = true;
  return dialog_verdict::show;
}

}  // namespace mirel::toolkit
