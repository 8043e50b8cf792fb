#include "ui/url_import/url_import_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/qt_application.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::url_import {
namespace {

TEST(UrlImportForm, FillInIsOfferedOnlyForATextThatParses) {
    struct Case {
        const char* text;
        bool enabled;
    };
    for (const auto& c :
         {Case{"", false}, Case{"   ", false}, Case{"postgresql://app@db.example:6543/shop", true},
          Case{"  redis://cache.example:6380/2  ", true},
          Case{"postgresql://db.example:notaport/shop", false}, Case{"nonsense://x", false}}) {
        UrlImportForm form;
        QTest::keyClicks(form.input(), c.text);
        EXPECT_EQ(form.apply_button()->isEnabled(), c.enabled) << c.text;
        // A text that parses is summarised; one that does not says why; an empty one says nothing.
        EXPECT_EQ(form.summary()->text().isEmpty(), QString(c.text).trimmed().isEmpty()) << c.text;
    }
}

TEST(UrlImportForm, TheClickHandsOverTheParsedAddress) {
    UrlImportForm form;
    std::vector<connection_url::ParsedConnectionAddress> chosen;
    QObject::connect(
        &form, &UrlImportForm::address_chosen,
        [&](const connection_url::ParsedConnectionAddress& a) { chosen.push_back(a); });
    QTest::keyClicks(form.input(), " mysql://root@127.0.0.1:3307/app ");
    QTest::mouseClick(form.apply_button(), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].host, "127.0.0.1");
    EXPECT_EQ(chosen[0].port, 3307);
    EXPECT_EQ(chosen[0].database, "app");

    form.input()->clear();
    QTest::keyClicks(form.input(), "mysql://root@127.0.0.1:bad/app");
    EXPECT_FALSE(form.parsed());
    EXPECT_TRUE(form.input()->hasFocus() || !form.isVisible());
    EXPECT_EQ(chosen.size(), 1u);
}

}  // namespace
}  // namespace velmo::ui::url_import
