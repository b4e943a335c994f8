/*
 * Keeps one process-wide library of dialog templates, filled at static initialisation and looked
 * up by id.
 */
#include "iresource.h"

IResourceLibrary& IResourceLibrary::programModule() {
    static IResourceLibrary module;
    return module;
}

const IDialogTemplate* IResourceLibrary::dialog(unsigned long id) const {
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : it->second;
}
