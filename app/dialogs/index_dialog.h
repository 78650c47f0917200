// Index Create/Open: creates, opens, rebuilds and closes the indexes of the
// current table, adds tags to its master compound index and chooses the
// master (the first index, whose tag orders browsing and seeking).
//
// The decisions live in IndexDialogState (index_state.h); this class keeps
// the widgets and the state in step and calls the builds (index_build.h),
// whose progress it draws (index_progress.h). While a build runs, only
// Cancel (and Escape) answer: they stop the build.
//
// The window can be resized: the index and tag lists take the extra room.
#pragma once

#include <memory>

#include "app/data/field_info.h"
#include "app/dialogs/index_state.h"
#include "app/platform/dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace zephol::app {

class CWorkAreaList;
class IndexBuildProgress;

class CIndexDialog : public CDialog {
  Q_OBJECT
 public:
  enum : int {
    IDC_CREATE = 1001, IDC_OPEN = 1002, IDC_CLOSE = 1005, IDC_CLOSE_GREY = 1006, IDC_KEY = 1008,
    IDC_FILE_NAME = 1009, IDC_DONE = 1010, IDC_DONE_GREY = 1011, IDC_CANCEL = 1012, IDC_REINDEX = 1029,
    IDC_REINDEX_GREY = 1030, IDC_OPEN_INDEXES = 1007, IDC_PROGRESS = 1058, IDC_TAG_NAME = 1067,
    IDC_CLIPPER = 1068, IDC_FOXPRO = 1069, IDC_UNIQUE = 1070, IDC_DESCENDING = 1071, IDC_FILTER = 1072,
    IDC_TAGS = 1075, IDC_ADD_TAG = 1079, IDC_ADD_TAG_GREY = 1080,
  };
  // The lines under the key and filter fields that show the engine's
  // complaint about the text typed.
  static constexpr const char* kKeyProblemName = "KeyProblem";
  static constexpr const char* kFilterProblemName = "FilterProblem";

  CIndexDialog(QWidget* parent, CWorkAreaList* list, CFieldList* fields);
  ~CIndexDialog() override;

  void OnCreate();
  void OnOpen();
  void OnReindex();
  void OnAddTag();
  void OnClose();
  void OnDone();
  void OnCancel();
  void OnClipper();
  void OnFoxpro();
  void OnIndexChosen();
  void OnTagChosen();

  // Opens with `key` as the key expression and `file_name` as the name of
  // a new index (the browse grid asks for an index of one of its columns).
  void SuggestIndex(const QString& file_name, const QString& key) {
    suggested_file_ = file_name;
    suggested_key_ = key;
  }

  const IndexDialogState& state() const { return state_; }
  // The build running now, or null.
  IndexBuildProgress* running_build() const { return build_; }
  // Told of every progress call of the builds this dialog runs.
  using BuildObserver = void (*)(IndexBuildProgress*, int percent, void* context);
  void SetBuildObserver(BuildObserver observer, void* context) {
    observer_ = observer;
    observer_context_ = context;
  }

 protected:
  void OnInitDialog() override;
  void reject() override;

 private:
  // A label for a field, placed like it.
  void AddLabel(const QString& text, int x, int y, int width, int height, unsigned grow = kGrowNone);
  QLineEdit* AddEdit(int id, const QString& label, int x, int y, int width, int height, bool upper,
                     unsigned grow = kGrowNone);
  QPushButton* AddButton(int id, const QString& caption, int y);
  void EnableCommand(QPushButton* active, QPushButton* grey, bool on);
  // Widgets -> state and back.
  void ReadFields();
  void WriteFields();
  void RefreshLists();
  void FillFromMaster();
  void ApplyCommands();
  void CheckTypedExpressions();
  bool ExpressionsSound();
  bool FieldsComplete(bool add_tag);
  bool ClaimTable();
  void GiveBackTable();
  void Refuse(const QString& text);
  // A build the user stopped changed nothing: said so.
  void SayStopped();
  void FocusField(IndexField field);
  void ResetEngineErrors();
  void CloseAllIndexes();
  void ForgetReplacedProduction(const QString& path);
  // Marks `progress` as the running build (null: none).
  void Running(IndexBuildProgress* progress);
  void ClearFields();
  QString TableDirectory() const;

  CWorkAreaList* list_;
  CFieldList* fields_;
  IndexDialogState state_;
  IndexBuildProgress* build_ = nullptr;
  BuildObserver observer_ = nullptr;
  void* observer_context_ = nullptr;
  bool filling_ = false;  // lists re-filled by the code: no selection commands
  QString suggested_file_, suggested_key_;

  QRadioButton* clipper_;
  QRadioButton* foxpro_;
  QLineEdit* file_name_;
  QLineEdit* tag_name_;
  QLineEdit* key_;
  QLineEdit* filter_;
  QLabel* key_problem_;
  QLabel* filter_problem_;
  QCheckBox* unique_;
  QCheckBox* descending_;
  QListWidget* open_indexes_;
  QListWidget* tags_;
  QPushButton* reindex_[2];
  QPushButton* add_tag_[2];
  QPushButton* close_[2];
  QPushButton* done_[2];
};

}  // namespace zephol::app
