#include "vcl/Dialogs.h"

#include <vector>

#include <windows.h>

#include "vcl/Forms.h"

bool TOpenDialog::Execute()
{
    // The filter's '|' become the zeros between its texts, and two zeros end it.
    std::vector<char> filter(Filter.begin(), Filter.end());
    for (char& c : filter) {
        if (c == '|') {
            c = '\0';
        }
    }
    filter.insert(filter.end(), 2, '\0');

    std::vector<char> file(MAX_PATH, '\0');
    FileName.copy(file.data(), file.size() - 1);

    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Application->MainFormHandle;
    dialog.lpstrFilter = Filter.empty() ? nullptr : filter.data();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    dialog.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    dialog.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
    if (!GetOpenFileNameA(&dialog)) {
        return false;
    }
    FileName = file.data();
    return true;
}
