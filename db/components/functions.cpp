/*
 * Constructors that pass an item its collection, and the collection its item class and owner.
 */
#include "db/components/functions.h"

namespace orvelle::db {

TZODAVEFunction::TZODAVEFunction(rtl::Collection* collection) : rtl::CollectionItem(collection) {}

TZODAVEFunctions::TZODAVEFunctions(rtl::Component* owner)
    : rtl::Collection(rtl::ItemClassOf<TZODAVEFunction>{}, owner) {}

}  // namespace orvelle::db
