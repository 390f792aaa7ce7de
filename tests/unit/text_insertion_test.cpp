// The insertion gate and its diagnosis, the leading-space decision, and the trigger and typing commands.

#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "app/ptt_triggers.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "text/insert_gate.h"
#include "text/insertion.h"
#include "text/typing_policy.h"

namespace sayvo::text {
namespace {

using Script = platform::FakeAccessibility::Script;
using Units = platform::CaretContext::Units;

// Strict passes with the trusted or post-event probe; attempt passes with any of the three, so the
// focus probe alone allows an attempt without strict. The last row leaves every probe false, which
// the display line below reads.
TEST(InsertGate, ProbesCombine) {
  platform::FakeAccessibility accessibility;
  struct Case {
    bool tcc, post, focus, strict, attempt;
  };
  for (Case c : {Case{true, false, false, true, true}, Case{false, true, false, true, true},
                 Case{false, false, true, false, true}, Case{false, false, false, false, false}}) {
    accessibility.set_script({.trusted = c.tcc, .post_events = c.post, .focus = c.focus});
    InsertGateStatus gate = insert_gate_status(accessibility);
    EXPECT_EQ(gate.strict, c.strict);
    EXPECT_EQ(gate.attempt, c.attempt);
  }
  // The display lists both verdicts, the three probes and the given path, using the script set
  // last in the loop.
  EXPECT_EQ(display(insert_gate_status(accessibility), "/usr/bin/sayvo"),
            "strict=false attempt=false tcc_api=false post_event=false focus_probe=false path=/usr/bin/sayvo");
}

// Arguments are injection possible, focus probe, ad-hoc signature and location in Applications.
// The first rule that holds wins: injection gives ok with an empty hint, then focus gives
// stale_grant, then ad-hoc gives adhoc_rebuild, else needs_grant, whose hint names the exact path
// when outside Applications.
TEST(InsertGate, DiagnosisTable) {
  struct Case {
    bool inject, focus, adhoc, applications;
    const char* issue;
    const char* hint_start;
  };
  const Case cases[] = {
      {true, true, true, true, "ok", ""},
      {false, true, true, true, "stale_grant", "Accessibility may be enabled for an older Sayvo copy."},
      {false, false, true, true, "adhoc_rebuild", "This build is ad-hoc signed"},
      {false, false, false, true, "needs_grant", "Open System Settings → Privacy & Security → Accessibility, enable"},
      {false, false, false, false, "needs_grant",
       "Grant Accessibility to this exact app path (not a dev build in target/):\n/x/sayvo"},
  };
  for (const Case& c : cases) {
    Diagnosis diagnosis = diagnose(c.inject, c.focus, c.adhoc, c.applications, "/x/sayvo");
    EXPECT_EQ(diagnosis.issue, c.issue);
    EXPECT_TRUE(diagnosis.hint.starts_with(c.hint_start)) << diagnosis.hint;
    if (std::string(c.issue) == "ok") {
      EXPECT_TRUE(diagnosis.hint.empty());
    }
  }
  // A stale grant outside Applications also gets the path and advice about duplicate rows in its
  // hint.
  EXPECT_NE(diagnose(false, true, false, false, "/x/sayvo").hint.find(":\n/x/sayvo\n\nIf you see multiple Sayvo rows"),
            std::string::npos);
}

// Under Wayland typing works only into X11 applications: the user is told even when every check passes.
TEST(InsertGate, AWaylandSessionIsReportedEvenWhenTrusted) {
  platform::FakeAccessibility accessibility;
  accessibility.set_script({.trusted = true, .post_events = true, .focus = true, .executable = "/usr/bin/sayvo"});
  struct Case {
    const char* session_type;
    const char* wayland_display;
    const char* issue;
  };
  for (Case c : {Case{"wayland", nullptr, "wayland"}, Case{"x11", "wayland-0", "ok"},
                 Case{nullptr, "wayland-0", "wayland"}, Case{nullptr, nullptr, "ok"}}) {
    c.session_type ? setenv("XDG_SESSION_TYPE", c.session_type, 1) : unsetenv("XDG_SESSION_TYPE");
    c.wayland_display ? setenv("WAYLAND_DISPLAY", c.wayland_display, 1) : unsetenv("WAYLAND_DISPLAY");
    OrderedJson record = accessibility_diagnostics(accessibility);
    EXPECT_EQ(record["issue"], c.issue) << (c.session_type ? c.session_type : "-");
    if (std::string(c.issue) == "wayland") {
      EXPECT_NE(record["hint"].get<std::string>().find("XWayland"), std::string::npos);
    }
  }
  // Both variables are set in the process itself, so they are cleared for the tests that run
  // later.
  unsetenv("XDG_SESSION_TYPE");
  unsetenv("WAYLAND_DISPLAY");
}

TEST(InsertGate, DiagnosticsRecordTheBackendsSignatureAndItsOwnWords) {
  platform::FakeAccessibility accessibility;
  accessibility.set_script({.trusted = false,
                            .post_events = false,
                            .focus = false,
                            .executable = "/Applications/Sayvo.app/Contents/MacOS/sayvo",
                            .ad_hoc = true});
  // The compact record has a fixed key order; with an executable under /Applications,
  // inApplications is true and the ad-hoc signature turns the issue into adhoc_rebuild.
  std::string record = to_compact(accessibility_diagnostics(accessibility));
  EXPECT_TRUE(record.starts_with(
      R"({"executablePath":"/Applications/Sayvo.app/Contents/MacOS/sayvo","bundleId":"app.sayvo.desktop",)"
      R"("tccApiTrusted":false,"postEventTrusted":false,"focusProbe":false,"canInject":false,)"
      R"("adhocSigned":true,"inApplications":true,"issue":"adhoc_rebuild","hint":"This build)"))
      << record;
  // A desktop without signatures or per-program grants says what it means there.
  accessibility.set_script(
      {.trusted = false, .post_events = false, .focus = false, .executable = "/usr/bin/sayvo", .hint = "No XTEST."});
  // Outside /Applications and without a signature the issue is needs_grant, and the backend's own
  // hint replaces the default wording.
  record = to_compact(accessibility_diagnostics(accessibility));
  EXPECT_NE(record.find(R"("adhocSigned":false,"inApplications":false,"issue":"needs_grant","hint":"No XTEST.")"),
            std::string::npos)
      << record;
  accessibility.set_script({.executable = std::nullopt});
  // Without a known executable the display shows "unknown"; below, a byte that is not valid UTF-8
  // is shown as U+FFFD.
  EXPECT_EQ(executable_path_display(accessibility), "unknown");
  accessibility.set_script({.executable = std::string("/home/u/Applications/\xFF"
                                                      "sayvo")});
  EXPECT_EQ(executable_path_display(accessibility), "/home/u/Applications/\uFFFDsayvo");
}

TEST(LeadingSpace, CharacterAtUtf16Index) {
  // Indexes count UTF-16 code units: the emoji takes units 1 and 2, so "b" is at 3 and index 4
  // lies past the end.
  EXPECT_EQ(char_at_utf16_index("a😀b", 0), U'a');
  EXPECT_EQ(char_at_utf16_index("a😀b", 1), U'😀');
  EXPECT_EQ(char_at_utf16_index("a😀b", 2), U'😀');  // both units of a surrogate pair
  EXPECT_EQ(char_at_utf16_index("a😀b", 3), U'b');
  EXPECT_EQ(char_at_utf16_index("a😀b", 4), std::nullopt);
  // No character before the caret, or a no-break space, means no leading space; punctuation asks
  // for one.
  EXPECT_FALSE(should_prefix_leading_space(std::nullopt));
  EXPECT_FALSE(should_prefix_leading_space(U'\u00A0'));
  EXPECT_TRUE(should_prefix_leading_space(U'.'));
}

// A space is prefixed after anything not whitespace and when no context exists (caret at 0, empty
// field, no text value). Nothing is added after whitespace, when the text already starts with a
// space, for empty text, or with the gate closed. With UTF-16 units, caret 3 in "a😀" sits right
// after the emoji.
TEST(LeadingSpace, Decision) {
  platform::FakeAccessibility accessibility;
  struct Case {
    const char* name;
    Script script;
    const char* text;
    const char* prepared;
  };
  const Case cases[] = {
      {"after a letter", {.caret = platform::CaretContext{"Hello", 5}}, "world", " world"},
      {"after punctuation", {.caret = platform::CaretContext{"Done.", 5}}, "Next", " Next"},
      {"after a space", {.caret = platform::CaretContext{"Hello ", 6}}, "world", "world"},
      {"after a tab", {.caret = platform::CaretContext{"a\t", 2}}, "b", "b"},
      {"after a line break", {.caret = platform::CaretContext{"a\n", 2}}, "b", "b"},
      {"caret at 0", {.caret = platform::CaretContext{"Hello", 0}}, "x", " x"},
      {"empty field", {.caret = platform::CaretContext{"", 0}}, "x", " x"},
      {"no text value", {.caret = std::nullopt}, "x", " x"},
      {"text starts with a space", {.caret = platform::CaretContext{"Hello", 5}}, " x", " x"},
      {"gate closed",
       {.trusted = false, .post_events = false, .focus = false, .caret = platform::CaretContext{"a", 1}},
       "x",
       "x"},
      {"UTF-16 caret after an emoji", {.caret = platform::CaretContext{"a😀", 3, Units::utf16}}, "x", " x"},
      {"UTF-16 caret after a space", {.caret = platform::CaretContext{"😀 ", 3, Units::utf16}}, "x", "x"},
      {"empty text", {.caret = platform::CaretContext{"Hello", 5}}, "", ""},
  };
  for (const Case& c : cases) {
    accessibility.set_script(c.script);
    EXPECT_EQ(prepare_insert_text(c.text, accessibility), c.prepared) << c.name;
  }
}

TEST(TypingPolicy, NothingTypedActsAsACommand) {
  struct Case {
    const char* name;
    std::string text;
    std::string typed;
  };
  // Each run of line breaks, tabs or form feeds becomes one space, other C0 and C1 controls, DEL
  // and bidi controls are dropped, and all other Unicode is kept; escape is removed but the "[2J"
  // after it stays as plain text.
  const Case cases[] = {
      {"line breaks of every kind become one space", "one\ntwo\r\nthree\u2028four\u0085five",
       "one two three four five"},
      {"a run of breaks is one space", "end.\n\n\nNext", "end. Next"},
      {"tab and form feed", "a\tb\fc", "a b c"},
      {"escape, backspace, bell and DEL dropped", "a\x1b[2Jb\bc\ad\x7f", "a[2Jbcd"},
      {"C1 controls dropped", "x\u009by\u0090z", "xyz"},
      {"bidi overrides and isolates dropped", "abc\u202Eexe.txt\u2066d\u2069", "abcexe.txtd"},
      {"ordinary text untouched", "Привет, мир! 😀 ẞ", "Привет, мир! 😀 ẞ"},
  };
  for (const Case& c : cases) EXPECT_EQ(typable_text(c.text, 1000), c.typed) << c.name;
  // The second argument caps the output in characters, so "мир😀" capped at 2 keeps two whole
  // Cyrillic letters.
  EXPECT_EQ(typable_text("abcdef", 4), "abcd");
  EXPECT_EQ(typable_text("мир😀", 2), "ми");  // counted in characters, never cut inside one
  // These two values pin the limit for an empty and for a long text.
  EXPECT_EQ(typing_limit(0), 200u);
  EXPECT_EQ(typing_limit(10'000), 600u);
}

using TypingCommands = testing::AppFixture;

// The fixture starts with the gate open, so the first call types; once every probe fails the call
// errors and nothing more is typed. The log holds the count, 4 characters for "ok 😀", and the gate
// line, but never the text itself.
TEST_F(TypingCommands, InsertTextTypesOnlyWithTheGateOpen) {
  EXPECT_EQ(call("insert_text", {{"text", "ok 😀"}}), OrderedJson(nullptr));
  EXPECT_EQ(fakes.keyboard->typed(), std::vector<std::string>{"ok 😀"});
  fakes.accessibility->set_script({.trusted = false, .post_events = false, .focus = false});
  EXPECT_EQ(call("insert_text", {{"text", "no"}}).error(), "accessibility not granted");
  EXPECT_EQ(fakes.keyboard->typed().size(), 1u);
  std::string log = testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log");
  EXPECT_NE(log.find("] insert_text chars=4\n"), std::string::npos);
  EXPECT_NE(log.find("] inserted 4 chars via keystrokes (no clipboard)\n"), std::string::npos);
  EXPECT_NE(log.find("] insert_text gate: strict=false attempt=false"), std::string::npos);
  EXPECT_EQ(log.find("ok 😀"), std::string::npos);
}

// accessibility_status reports the attempt verdict, so the focus probe alone answers true, and the
// same state diagnoses as stale_grant. The opener records each settings target in call order.
TEST_F(TypingCommands, PermissionCommands) {
  EXPECT_EQ(call("accessibility_status"), OrderedJson(true));
  fakes.accessibility->set_script({.trusted = false, .post_events = false, .focus = true});
  EXPECT_EQ(call("accessibility_status"), OrderedJson(true));  // the focus probe alone allows an attempt
  EXPECT_EQ(call("input_monitoring_status"), OrderedJson(true));
  EXPECT_EQ(call("request_accessibility_trust"), OrderedJson(nullptr));
  EXPECT_EQ(fakes.accessibility->trust_requests.load(), 1);
  EXPECT_EQ(call("accessibility_diagnostics").value()["issue"], "stale_grant");
  EXPECT_EQ(call("open_accessibility_settings"), OrderedJson(nullptr));
  EXPECT_EQ(call("open_input_monitoring_settings"), OrderedJson(nullptr));
  EXPECT_EQ(fakes.opener->opened(), (std::vector<std::string>{"settings:accessibility", "settings:input_monitoring"}));
  EXPECT_EQ(call("is_primary_mouse_down"), OrderedJson(false));
}

// A failed registration is reported by exactly one shortcut-error event carrying the error text,
// and a second ensure_shortcuts call in the same run does not register again.
TEST_F(TypingCommands, ShortcutsRegisterOnceAndReportFailure) {
  state.account.record().lock()->onboarding_complete = true;
  shell.shortcut_error = "BadAccess (attempt to access private resource denied)";
  state.push_to_talk.ensure_shortcuts(shell, state.account.onboarding_done());
  state.push_to_talk.ensure_shortcuts(shell, state.account.onboarding_done());  // no retry in this run
  EXPECT_EQ(shell.count_events("shortcut-error"), 1u);
  EXPECT_EQ(shell.events().back().payload, "BadAccess (attempt to access private resource denied)");
  std::vector<std::string> calls = shell.calls();
  // Both shortcuts are registered together in a single call.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "register_shortcuts Alt+Space,Ctrl+Alt+Space"), 1);
}

TEST_F(TypingCommands, ShortcutPressAndReleaseAnnounceThePushToTalk) {
  state.account.record().lock()->onboarding_complete = true;
  state.push_to_talk.ensure_shortcuts(shell, state.account.onboarding_done());
  auto shortcuts = shell.shortcuts();
  ASSERT_EQ(shortcuts.size(), 2u);
  // Pressing the second shortcut emits ptt-start with payload false and releasing it emits
  // ptt-stop with a null payload.
  shortcuts[1].second(platform::ShortcutState::pressed);
  shortcuts[1].second(platform::ShortcutState::released);
  EXPECT_EQ(shell.event_names(), (std::vector<std::string>{"ptt-start", "ptt-stop"}));
  EXPECT_EQ(shell.events()[0].payload, false);
  EXPECT_EQ(shell.events()[1].payload, nullptr);
}

}  // namespace
}  // namespace sayvo::text
