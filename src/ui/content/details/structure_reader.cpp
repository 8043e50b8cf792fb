/*
 * Sets the reader that structure_reader() holds to a lambda copying a table tab's structure view
 * into a StructureInfo. The lambda captures nothing and reads the view afresh on each call.
 */
#include "ui/content/details/structure_reader.h"

#include "ui/content/details/details_panel.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_tab/table_tab.h"

namespace velmo::ui::content::details {

void install_structure_reader() {
    structure_reader() = [](const table_tab::TableTab& tab) {
        StructureInfo info;
        const auto* view = tab.made_structure_view();
        // A view not made yet, not loaded or without a description leaves `loaded` false, which
        // table_page_view answers with its loading message.
        if (!view || view->state() != structure::StructureLoadState::Loaded || !view->description())
            return info;
        info.loaded = true;
        const auto& options = view->description()->options;
        info.engine = options.engine;
        info.charset = options.charset;
        info.collation = options.collation;
        info.next_auto_increment = options.auto_increment;
        if (auto pending = view->pending_statements()) {
            info.pending = std::move(pending->outcome);
            info.fk_rebuild_warning = pending->references_pending;
        }
        return info;
    };
}

}  // namespace velmo::ui::content::details
