/*
 * Shows four buttons that insert, delete, post and cancel records of a dataset. A data link
 * reports changes of the dataset, and UpdateButtons() derives from its state and the running flag
 * which buttons are enabled. Clicks and the ClickInsert() and ClickDelete() calls all pass through
 * Run(), which executes the action, reports an exception and refreshes the buttons. The actions
 * themselves do not look at the running flag: the enabled state of the buttons is what holds them
 * back during a run.
 */
#include "app/window/db_navigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <exception>

#include "app/core/seams.h"
#include "app/util/grid_texts.h"
#include "app/window/qt_text.h"
#include "platform/data/data_link.h"
#include "platform/data/dataset.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::app::window {
namespace {

constexpr int kGlyphSize = 16;

enum class Glyph { Plus, Minus, Check, Cross };

// The navigator's glyphs, drawn: plus, minus, a check mark and a cross.
QIcon GlyphIcon(Glyph glyph) {
  QPixmap pixmap(kGlyphSize, kGlyphSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  switch (glyph) {
    case Glyph::Plus:
      painter.setPen(QPen(QColor(0x20, 0x60, 0x20), 2.4));
      painter.drawLine(QPointF(8, 3), QPointF(8, 13));
      painter.drawLine(QPointF(3, 8), QPointF(13, 8));
      break;
    case Glyph::Minus:
      painter.setPen(QPen(QColor(0x90, 0x20, 0x20), 2.4));
      painter.drawLine(QPointF(3, 8), QPointF(13, 8));
      break;
    case Glyph::Check:
      painter.setPen(QPen(QColor(0x20, 0x60, 0x20), 2.2));
      // The short and the long stroke meet at (6.5, 12), the lowest point of the check mark.
      painter.drawLine(QPointF(3, 8.5), QPointF(6.5, 12));
      painter.drawLine(QPointF(6.5, 12), QPointF(13, 4));
      break;
    case Glyph::Cross:
      painter.setPen(QPen(QColor(0x90, 0x20, 0x20), 2.2));
      painter.drawLine(QPointF(4, 4), QPointF(12, 12));
      painter.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
  }
  painter.end();
  return QIcon(pixmap);
}

// `hint` is the library's English text and serves as the key for the translated tooltip, while
// `name` stays the same in any language. The parent owns the button.
QToolButton *MakeButton(QWidget *parent, const char *name, Glyph glyph, std::string_view hint) {
  auto *button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(GlyphIcon(glyph));
  button->setIconSize(QSize(kGlyphSize, kGlyphSize));
  button->setToolTip(ToQ(TranslateGridText("Navigator", hint)));
  button->setAutoRaise(true);
  // A click leaves the focus where it is, so a cell or field being edited does not lose it just
  // because a button was pressed.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// Follows the dataset's state for the buttons.
class DbNavigator::Link : public data::TDataLink {
 public:
  explicit Link(DbNavigator &navigator) : navigator_(navigator) {}

 protected:
  void ActiveChanged() override { navigator_.UpdateButtons(); }
  void DataSetChanged() override { navigator_.UpdateButtons(); }
  void EditingChanged() override { navigator_.UpdateButtons(); }

 private:
  DbNavigator &navigator_;
};

// The link is built before the buttons exist. That works because its constructor only stores the
// reference; no source is attached until SetDataSource(), so no event calls UpdateButtons() too
// early.
DbNavigator::DbNavigator(QWidget *parent) : QWidget(parent), link_(std::make_unique<Link>(*this)) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  insert_ = MakeButton(this, "BtnNavInsert", Glyph::Plus, "Insert record");
  delete_ = MakeButton(this, "BtnNavDelete", Glyph::Minus, "Delete record");
  post_ = MakeButton(this, "BtnNavPost", Glyph::Check, "Post edit");
  cancel_ = MakeButton(this, "BtnNavCancel", Glyph::Cross, "Cancel edit");
  for (QToolButton *button : {insert_, delete_, post_, cancel_}) layout->addWidget(button);
  layout->addStretch(1);
  connect(insert_, &QToolButton::clicked, this, [this] { Run(&DbNavigator::InsertRecord); });
  connect(delete_, &QToolButton::clicked, this, [this] { Run(&DbNavigator::DeleteRecord); });
  connect(post_, &QToolButton::clicked, this, [this] { Run(&DbNavigator::PostRecord); });
  connect(cancel_, &QToolButton::clicked, this, [this] { Run(&DbNavigator::CancelRecord); });
  UpdateButtons();
}

// Detaching may raise a last event that ends in UpdateButtons(). The buttons are still there at
// this point, as QWidget's destructor deletes the children later.
DbNavigator::~DbNavigator() { link_->SetDataSource(nullptr); }

void DbNavigator::SetDataSource(data::TDataSource *source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

void DbNavigator::SetRunning(bool running) {
  running_ = running;
  UpdateButtons();
}

// For callers other than the button, such as a key in the grid: a disabled button makes the
// request do nothing, so the same conditions apply as for a mouse click.
void DbNavigator::ClickInsert() {
  if (insert_->isEnabled()) Run(&DbNavigator::InsertRecord);
}

void DbNavigator::ClickDelete() {
  if (delete_->isEnabled()) Run(&DbNavigator::DeleteRecord);
}

void DbNavigator::InsertRecord() {
  if (data::TDataSet *dataset = link_->DataSet(); link_->Active() && dataset != nullptr) dataset->Insert();
}

void DbNavigator::DeleteRecord() {
  data::TDataSet *dataset = link_->DataSet();
  // Without a dialog service nothing is deleted, since the question could not be asked.
  if (!link_->Active() || dataset == nullptr || dialogs_ == nullptr) return;
  const DialogButton answer =
      dialogs_->TaskDialog(DialogKind::Confirmation, std::string(TranslateGridText("Navigator", "Delete record?")), "",
                           {DialogButton::Yes, DialogButton::No});
  // Any answer but Yes keeps the record.
  if (answer == DialogButton::Yes) dataset->Delete();
}

// An open grid editor needs no separate commit here: before a post takes the record's values, the
// dataset asks its links for pending ones, and the grid's model passes that on as
// CommitRequested().
void DbNavigator::PostRecord() {
  if (data::TDataSet *dataset = link_->DataSet(); link_->Active() && dataset != nullptr) dataset->Post();
}

void DbNavigator::CancelRecord() {
  if (data::TDataSet *dataset = link_->DataSet(); link_->Active() && dataset != nullptr) dataset->Cancel();
}

// Beginning and end at once means that there is no record, so an empty dataset still allows
// inserting but not deleting. While a record is merely browsed, insert and delete are enabled and
// post and cancel are not; during a run all four are off.
void DbNavigator::UpdateButtons() {
  data::TDataSet *dataset = link_->DataSet();
  const bool can_modify = !running_ && link_->Active() && dataset != nullptr && dataset->CanModify();
  // can_modify comes first because it implies a non-null dataset; Bof() and Eof() are not reached
  // without one.
  const bool has_record = can_modify && !(dataset->Bof() && dataset->Eof());
  insert_->setEnabled(can_modify);
  delete_->setEnabled(has_record);
  post_->setEnabled(can_modify && link_->Editing());
  cancel_->setEnabled(can_modify && link_->Editing());
}

// Exceptions stop here because they must not pass through Qt's event loop, from which the clicks
// arrive.
void DbNavigator::Run(void (DbNavigator::*action)()) {
  try {
    (this->*action)();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
  // Also reached after a failure, as the action may have changed the state before it threw; a
  // refused post that leaves the record in edit mode keeps post and cancel enabled.
  UpdateButtons();
}

}  // namespace orvelle::app::window
