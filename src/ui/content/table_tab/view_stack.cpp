#include "ui/content/table_tab/view_stack.h"

namespace velmo::ui::content::table_tab {

ViewStack::ViewStack(QWidget* parent) : QStackedWidget(parent) {
    // Every view's widest row would otherwise be the window's least width, hidden views included.
    setMinimumWidth(1);
}

void ViewStack::add(ViewMode mode, QWidget* view) {
    views_[mode] = view;
    addWidget(view);
}

void ViewStack::set_failure_view(QWidget* view) {
    failure_ = view;
    addWidget(view);
}

void ViewStack::show_failure(bool failed) {
    failed_ = failed;
    show_mode(mode_);
}

void ViewStack::set_empty_views(QWidget* past_last, QWidget* no_documents) {
    past_last_ = past_last;
    no_documents_ = no_documents;
    addWidget(past_last);
    addWidget(no_documents);
}

void ViewStack::show_empty(EmptyPage empty) {
    empty_ = empty;
    show_mode(mode_);
}

void ViewStack::show_mode(ViewMode mode) {
    mode_ = mode;
    // A failed load stands in place of the rows, never of the structure or a collection's pages.
    const bool documents = mode == ViewMode::Json || mode == ViewMode::Tree;
    const bool rows = documents || mode == ViewMode::Data;
    if (failed_ && failure_ && rows) {
        setCurrentWidget(failure_);
        return;
    }
    if (QWidget* empty = empty_ == EmptyPage::PastLast && rows           ? past_last_
                         : empty_ == EmptyPage::NoDocuments && documents ? no_documents_
                                                                         : nullptr) {
        setCurrentWidget(empty);
        return;
    }
    auto shown = views_.find(mode);
    if (shown == views_.end()) shown = views_.find(ViewMode::Data);
    if (shown != views_.end()) setCurrentWidget(shown->second);
}

}  // namespace velmo::ui::content::table_tab
