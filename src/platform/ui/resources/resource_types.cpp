/*
 * Looks resources up by number with a linear search through the module's entries. A null module
 * and an unknown number both give null, and if a number stands in the entries twice, the first one
 * wins.
 */
#include "platform/ui/resources/resource_types.h"

namespace {

template <class T>
const T* Find(const ResourceEntry<T>* pEntries, std::size_t n, UINT nID) {
    for (std::size_t i = 0; i < n; ++i) {
        if (pEntries[i].nID == nID) {
            return pEntries[i].pResource;
        }
    }
    return nullptr;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(HINSTANCE h, UINT nID) {
    return h ? Find(h->pDialogs, h->nDialogs, nID) : nullptr;
}
const MenuTemplate* FindMenuTemplate(HINSTANCE h, UINT nID) {
    return h ? Find(h->pMenus, h->nMenus, nID) : nullptr;
}
HICON LoadIcon(HINSTANCE h, UINT nID) {
    return h ? Find(h->pIcons, h->nIcons, nID) : nullptr;
}
HCURSOR LoadCursor(HINSTANCE h, UINT nID) {
    return h ? Find(h->pCursors, h->nCursors, nID) : nullptr;
}
