/*
 * Registers factories that build the library and search panes on demand, and a handler that opens
 * the favourite form. The global query library is looked up when a factory or the handler runs,
 * not at installation.
 */
#include "ui/library/library_views.h"

#include "ui/app_state/connection_list.h"
#include "ui/library/favorite_form.h"
#include "ui/library/global_search.h"
#include "ui/library/library_panel.h"
#include "ui/query_library/query_library.h"

namespace velmo::ui::library_panel {

void install_library_views() {
    auto& views = workspace::child_views();
    views.library = [](const workspace::ChildContext& context,
                       workspace::LibraryMode mode) -> workspace::LibraryPane* {
        // Any mode other than History gives the Favorites panel.
        return new LibraryPanel(
            mode == workspace::LibraryMode::History ? LibraryKind::History : LibraryKind::Favorites,
            query_library::QueryLibrary::global(), context.parent);
    };
    views.search = [](const workspace::ChildContext& context) -> workspace::SearchPane* {
        bool is_mongo = false;
        // Without a connection list, or with no record for this id, the search is built as for a
        // connection that is not MongoDB.
        if (context.connection_list) {
            const auto record = context.connection_list->find(context.connection_id);
            is_mongo = record && record->kind == storage::DbKind::MongoDb;
        }
        return new global_search::GlobalSearch(context.manager, context.connection_id, is_mongo,
                                               context.parent);
    };
    query_library::set_favorite_form_opener(
        [](const velmo::library::FavoriteDraft& draft, QWidget* window) {
            auto* library = query_library::QueryLibrary::global();
            // With no library there is nowhere to save a favourite, so the form does not open.
            if (!library) return;
            favorite_form::open(library, draft, std::nullopt, false, window);
        });
}

}  // namespace velmo::ui::library_panel
