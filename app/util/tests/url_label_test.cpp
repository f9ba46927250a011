/*
 * Drives the label through sequences of mouse and activation events and compares the colour after
 * each one. The first test uses the default colours, the second replaces them and checks when the
 * new values take effect. No window is needed, since the label only keeps state.
 */
#include "app/util/url_label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::app {
namespace {

enum class Step { Enter, Leave, Down, Up, Activate, Deactivate };

// Turns a step into the matching call, so that the table can hold event sequences as plain data.
void Apply(TUrlLbl& label, Step step) {
  switch (step) {
    case Step::Enter: label.MouseEnter(); break;
    case Step::Leave: label.MouseLeave(); break;
    case Step::Down: label.MouseDown(); break;
    case Step::Up: label.MouseUp(); break;
    case Step::Activate: label.SetActiveLbl(true); break;
    case Step::Deactivate: label.SetActiveLbl(false); break;
  }
}

// Written out here instead of using the header's constants, so that a changed default makes the
// tests fail.
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kPurple = 0x800080;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kRed = 0x0000FF;

// Leaving while pressed shows the old colour, and the later release must not bring the hover
// colour back. Deactivating under the mouse also gives the old colour: {Enter, Activate,
// Deactivate} ends in blue, not red.
TEST(UrlLabel, ColoursFollowTheMouse) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<TColor> colours;  // after each step
  };
  using enum Step;
  const Case cases[] = {
      {"hover and leave", {Enter, Leave}, {kRed, kBlue}},
      {"click inside", {Enter, Down, Up, Leave}, {kRed, kWhite, kRed, kBlue}},
      {"released outside", {Enter, Down, Leave, Up}, {kRed, kWhite, kBlue, kBlue}},
      {"active keeps its colour on leave", {Activate, Enter, Leave}, {kPurple, kPurple, kPurple}},
      {"active after a click", {Activate, Enter, Down, Up}, {kPurple, kPurple, kWhite, kPurple}},
      {"deactivated takes the old colour", {Activate, Enter, Deactivate, Leave}, {kPurple, kPurple, kBlue, kBlue}},
      {"deactivated while hovered", {Enter, Activate, Deactivate}, {kRed, kPurple, kBlue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops on uneven lists, since the loop indexes `colours` by step.
    ASSERT_EQ(c.steps.size(), c.colours.size());
    TUrlLbl label;
    EXPECT_EQ(label.Color(), kBlue);
    EXPECT_FALSE(label.ActiveLbl());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Apply(label, c.steps[i]);
      EXPECT_EQ(label.Color(), c.colours[i]) << "step " << i;
    }
  }
}

TEST(UrlLabel, NewColoursApplyFromTheNextEvent) {
  TUrlLbl label;
  EXPECT_EQ(label.FontColorActiveLbl(), kPurple);
  EXPECT_EQ(label.FontColorMouseDown(), kWhite);
  EXPECT_EQ(label.FontColorMouseMove(), kRed);
  label.MouseEnter();
  label.SetFontColorMouseMove(0x00FF00);
  label.SetFontColorMouseDown(0x123456);
  label.SetFontColorActiveLbl(0x654321);
  EXPECT_EQ(label.Color(), kRed);  // unchanged until the next event
  label.MouseDown();
  EXPECT_EQ(label.Color(), 0x123456u);
  label.MouseUp();
  // The mouse is still inside, so the release returns to the new hover colour.
  EXPECT_EQ(label.Color(), 0x00FF00u);
  label.SetActiveLbl(true);
  EXPECT_EQ(label.Color(), 0x654321u);
}

}  // namespace
}  // namespace orvelle::app
