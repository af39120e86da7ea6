#pragma once

namespace talvento {

// Qt's file dialogs read their state (last folder, history, view) from the settings that all Qt
// programs share, and write it back when they close; no option turns that off. Called before a
// file dialog is made, this leaves those settings unread and unwritten for the rest of the
// program, so the dialogs keep their state in memory only and every start begins afresh.
void keepFileDialogStateInMemory();

} // namespace talvento
