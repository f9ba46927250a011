// The hyperlink label: its text colour as the mouse enters, presses, releases and leaves, as RGB.
#include <QEnterEvent>
#include <QMouseEvent>

#include "app/window/tests/support/window_harness.h"
#include "app/window/url_label_widget.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kUrlLabelEnvironment = testing::RegisterWindowEnvironment();

// ReleaseOutside is the same event as Release at a point off the label, because the position
// decides whether clicked() is emitted.
enum class Mouse { Enter, Press, Release, ReleaseOutside, Leave };

// sendEvent() delivers before it returns, so the events can live on the stack and the caller may
// check the colour straight after.
void Send(TUrlLbl &label, Mouse mouse) {
  const QPointF inside(2, 2);
  const QPointF outside(-5, -5);
  switch (mouse) {
    case Mouse::Enter: {
      QEnterEvent event(inside, label.mapToGlobal(inside), label.mapToGlobal(inside));
      QApplication::sendEvent(&label, &event);
      break;
    }
    case Mouse::Press:
    case Mouse::Release:
    case Mouse::ReleaseOutside: {
      const QPointF at = mouse == Mouse::ReleaseOutside ? outside : inside;
      QMouseEvent event(mouse == Mouse::Press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, at,
                        label.mapToGlobal(at), Qt::LeftButton, mouse == Mouse::Press ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(&label, &event);
      break;
    }
    case Mouse::Leave: {
      QEvent event(QEvent::Leave);
      QApplication::sendEvent(&label, &event);
      break;
    }
  }
}

// QRgb is 0xAARRGGBB; the alpha byte FF matches what qRgb() yields, so whole values can be
// compared.
constexpr QRgb kBlue = 0xFF0000FF;    // the label's own colour
constexpr QRgb kRed = 0xFFFF0000;     // the mouse over it
constexpr QRgb kWhite = 0xFFFFFFFF;   // pressed
constexpr QRgb kPurple = 0xFF800080;  // active

TEST(UrlLabel, ConvertsTheRulesColoursToRgb) {
  EXPECT_EQ(ToRgb(0x0000FF), kRed);
  EXPECT_EQ(ToRgb(0xFF0000), kBlue);
  EXPECT_EQ(ToRgb(0x800080), kPurple);
  // Three different bytes show each channel's place: the low byte 0x56 is red, 0x12 blue. 0x800080
  // reads the same in both orders.
  EXPECT_EQ(ToRgb(0x123456), qRgb(0x56, 0x34, 0x12));
}

TEST(UrlLabel, ColoursFollowTheMouse) {
  struct Row {
    const char *name;
    bool active;
    std::vector<std::pair<Mouse, QRgb>> steps;  // each event and the colour after it
    int clicks;
  };
  // In the second row the pointer leaves before the button comes up, so the late release must keep
  // blue and count no click. An active label rests on purple instead of blue, yet a press still
  // turns it white.
  const Row rows[] = {
      {"a click",
       false,
       {{Mouse::Enter, kRed}, {Mouse::Press, kWhite}, {Mouse::Release, kRed}, {Mouse::Leave, kBlue}},
       1},
      {"released outside",
       false,
       {{Mouse::Enter, kRed}, {Mouse::Press, kWhite}, {Mouse::Leave, kBlue}, {Mouse::ReleaseOutside, kBlue}},
       0},
      {"active",
       true,
       {{Mouse::Enter, kPurple}, {Mouse::Press, kWhite}, {Mouse::Release, kPurple}, {Mouse::Leave, kPurple}},
       1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TUrlLbl label;
    label.setText("info@pelmora.example");
    // No layout sizes the label, so it is done by hand: (2, 2) falls inside 120 by 20 and (-5, -5)
    // outside.
    label.resize(120, 20);
    EXPECT_EQ(label.TextColor().rgb(), kBlue);
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    if (row.active) {
      label.Rules().SetActiveLbl(true);
      // SetActiveLbl() alters only the rules; the palette keeps the old colour until this call.
      label.ShowColor();
      EXPECT_EQ(label.TextColor().rgb(), kPurple);
    }
    int clicks = 0;
    QObject::connect(&label, &TUrlLbl::clicked, [&clicks] { ++clicks; });
    for (const auto &[mouse, colour] : row.steps) {
      Send(label, mouse);
      EXPECT_EQ(label.TextColor().rgb(), colour) << static_cast<int>(mouse);
    }
    EXPECT_EQ(clicks, row.clicks);
  }
}

}  // namespace
}  // namespace orvelle::app::window
