/*
 * Fills the sample tables with rows derived from one pseudo-random sequence. Each insert function
 * draws its values, builds a row as a list of Value and hands it to a RowInserter, which binds and
 * runs a prepared statement. The order of the draws is part of the result: adding, dropping or
 * moving one shifts the sequence for everything that follows, in later tables too. Product prices
 * pass from insert_products to insert_orders through a shared vector of cents, so order lines and
 * totals agree with the price list.
 */
#include "db/sample/sample_rows.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmo::db::sample {

namespace {

using driver::DbError;
using Result = std::expected<void, DbError>;

// The draws below index these lists with literal moduli, 16 here, so a list and its modulus have
// to change together. A shorter list would be read past its end.
constexpr std::array<std::string_view, 16> kFirstNames = {
    "Alex", "Maria", "Chen",  "Priya", "Lucas", "Yuki",  "Sam",  "Olivia",
    "Noah", "Hana",  "Mateo", "Emma",  "Ravi",  "Sofia", "Liam", "Ines"};
constexpr std::array<std::string_view, 16> kLastNames = {
    "Smith", "Garcia", "Wang",   "Patel", "M\xC3\xBCller", "Tanaka", "Brown", "Martin",
    "Kim",   "Silva",  "Jansen", "Lee",   "Costa",         "Nguyen", "Clark", "Rossi"};

// cumulative_bound is the running total of percentages, not the country's own share: GB ends at 42
// after US at 30, so it gets 12 percent. The bounds must rise and end at 100 to cover every draw
// from 0 to 99.
struct Country {
    std::string_view code;
    int cumulative_bound;
    std::string_view language;
};
constexpr std::array<Country, 12> kCountries = {{{"US", 30, "en"},
                                                 {"GB", 42, "en"},
                                                 {"DE", 52, "de"},
                                                 {"FR", 60, "fr"},
                                                 {"JP", 67, "ja"},
                                                 {"CN", 73, "zh"},
                                                 {"CA", 78, "en"},
                                                 {"AU", 82, "en"},
                                                 {"BR", 86, "pt"},
                                                 {"IN", 92, "en"},
                                                 {"KR", 96, "ko"},
                                                 {"NL", 100, "nl"}}};

struct Category {
    std::string_view name;
    std::string_view code;
};
constexpr std::array<Category, 6> kCategories = {{{"Electronics", "ELE"},
                                                  {"Home", "HOM"},
                                                  {"Kitchen", "KIT"},
                                                  {"Outdoor", "OUT"},
                                                  {"Books", "BOK"},
                                                  {"Apparel", "APP"}}};
constexpr std::array<std::string_view, 10> kAdjectives = {
    "Compact", "Classic", "Deluxe", "Eco", "Pro", "Smart", "Mini", "Ultra", "Essential", "Premium"};
constexpr std::array<std::string_view, 12> kNouns = {
    "Lamp", "Kettle",  "Backpack", "Headphones", "Notebook", "Jacket",
    "Mug",  "Speaker", "Tent",     "Blender",    "Keyboard", "Hoodie"};
constexpr std::array<std::string_view, 6> kColours = {"black", "white", "navy",
                                                      "olive", "sand",  "red"};
constexpr std::array<std::string_view, 3> kOrderNotes = {
    "Gift wrap please", "Leave at the front desk", "Call before delivery"};
constexpr std::array<std::string_view, 6> kReviewBodies = {
    "Works as described.", "Good value for the price.",      "Arrived late but in good shape.",
    "Would buy again.",    "Build quality could be better.", "Exactly what I needed."};

// Lower case for the fixed name lists: ASCII and the Latin-1 capitals of UTF-8 (Ü -> ü).
std::string lower(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            auto next = static_cast<unsigned char>(out[i + 1]);
            // The capitals lie 32 below their small letters in the second byte: C3 9C (Ü) becomes
            // C3 BC (ü). 0x97 is the multiplication sign, which has no lower case, and 0x9F is ß,
            // already a small letter. The "ü" in "Müller" is above the range and stays as it is.
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                out[i + 1] = static_cast<char>(next + 32);
            // Steps over the second byte so that it is not examined as a character of its own.
            ++i;
        }
    }
    return out;
}

// floor(x), at most `cap`, for a non-negative x.
std::uint32_t floor_capped(double x, std::uint32_t cap) {
    // The cap keeps the result a valid index even if floating-point rounding brought x up to the
    // full count.
    return std::min(static_cast<std::uint32_t>(x), cap);
}

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

// sqlite3_finalize accepts null, so a failed prepare needs no special case. Statements are
// finalized when their insert function returns, before the caller closes the connection.
struct StatementCloser {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// One prepared INSERT executed once per row.
class RowInserter {
  public:
    // A constructor cannot return a Result, so the prepare code is kept and the first insert
    // reports it.
    RowInserter(sqlite3* db, const char* sql) : db_(db) {
        sqlite3_stmt* raw = nullptr;
        prepared_ = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        stmt_.reset(raw);
    }

    Result insert(const std::vector<Value>& values) {
        if (prepared_ != SQLITE_OK) return failure();
        // A statement that has been stepped must be reset before its parameters can be bound
        // again. Reset does not clear old bindings, so each call has to pass a value for every
        // parameter, or the previous row's value would be stored again.
        sqlite3_reset(stmt_.get());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // SQLite numbers parameters from 1, the vector from 0.
            const int index = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            if (const auto* n = std::get_if<std::int64_t>(&values[i])) {
                rc = sqlite3_bind_int64(stmt_.get(), index, *n);
            } else if (const auto* d = std::get_if<double>(&values[i])) {
                rc = sqlite3_bind_double(stmt_.get(), index, *d);
            } else if (const auto* s = std::get_if<std::string>(&values[i])) {
                // SQLITE_TRANSIENT makes SQLite take its own copy. The binding outlives this call,
                // whereas the strings belong to the caller's temporary vector.
                rc = sqlite3_bind_text(stmt_.get(), index, s->data(), static_cast<int>(s->size()),
                                       SQLITE_TRANSIENT);
            } else {
                // The remaining alternative is monostate, which stands for NULL.
                rc = sqlite3_bind_null(stmt_.get(), index);
            }
            if (rc != SQLITE_OK) return failure();
        }
        // An INSERT returns no rows, so SQLITE_DONE is the only success. Broken UNIQUE, CHECK and
        // foreign key rules show up here.
        if (sqlite3_step(stmt_.get()) != SQLITE_DONE) return failure();
        return {};
    }

  private:
    std::unexpected<DbError> failure() const {
        return std::unexpected(
            DbError::sqlite({sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}));
    }

    // Borrowed from the caller, who must keep the connection open for as long as this object
    // lives.
    sqlite3* db_;
    int prepared_ = SQLITE_ERROR;
    std::unique_ptr<sqlite3_stmt, StatementCloser> stmt_;
};

Value optional_text(const std::optional<std::string>& text) {
    if (!text) return std::monostate{};
    return *text;
}

Result insert_customers(sqlite3* db, SampleGenerator& g, std::int64_t base_midnight) {
    RowInserter insert(db,
                       "INSERT INTO customers (id, name, email, country, tier, is_active, profile, "
                       "created_at)\n     VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (int i = 1; i <= kSampleCustomers; ++i) {
        const std::string_view first = kFirstNames[g.draw() % 16];
        const std::string_view last = kLastNames[g.draw() % 16];
        const std::uint32_t n = g.draw() % 100;
        const Country* country = &kCountries.back();
        // Takes the first country whose bound exceeds n. With n = 35, US fails (35 < 30 is false)
        // and GB matches (35 < 42).
        for (const Country& c : kCountries) {
            if (static_cast<int>(n) < c.cumulative_bound) {
                country = &c;
                break;
            }
        }
        const std::uint32_t t = g.draw() % 100;
        // 70 percent free, 25 percent pro and 5 percent team.
        const char* tier = t < 70 ? "free" : t < 95 ? "pro" : "team";
        const bool active = g.draw() % 100 < 92;
        const bool newsletter = g.draw() % 100 < 60;
        // 63072000 seconds are 730 days, so a customer was created at the base midnight or less
        // than 730 days before it.
        const std::int64_t created = base_midnight - static_cast<std::int64_t>(g.draw() % 63072000);

        // The row number in the address keeps it unique when two customers draw the same names, as
        // the UNIQUE column demands. fmt writes the bool as true or false, which is what the JSON
        // text needs.
        auto done = insert.insert({
            std::int64_t{i},
            fmt::format("{} {}", first, last),
            fmt::format("{}.{}{}@{}", lower(first), lower(last), i, kSampleEmailDomain),
            std::string(country->code),
            std::string(tier),
            std::int64_t{active ? 1 : 0},
            fmt::format("{{\"newsletter\":{},\"lang\":\"{}\"}}", newsletter, country->language),
            format_date_time(created),
        });
        if (!done) return done;
    }
    return {};
}

Result insert_products(sqlite3* db, SampleGenerator& g, std::vector<std::int64_t>& price_cents) {
    RowInserter insert(db,
                       "INSERT INTO products (id, sku, name, category, price, stock, attrs)\n"
                       "     VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (int j = 1; j <= kSampleProducts; ++j) {
        // Categories go round in turn without a draw: product 8 has index 7 % 6 = 1, so it is in
        // Home with the SKU "HOM-0008".
        const Category& category = kCategories[static_cast<std::size_t>(j - 1) % 6];
        const std::string_view adjective = kAdjectives[g.draw() % 10];
        const std::string_view noun = kNouns[g.draw() % 12];
        // Prices run from 499 to 40498 cents, that is 4.99 to 404.98.
        const std::int64_t cents = static_cast<std::int64_t>(g.draw() % 40000) + 499;
        const std::string_view colour = kColours[g.draw() % 6];
        const std::uint32_t weight = g.draw() % 3000 + 100;
        const std::int64_t stock = g.draw() % 500;
        // Position j - 1 holds the price of product j, so the vector must arrive empty.
        // insert_orders relies on this layout.
        price_cents.push_back(cents);

        auto done = insert.insert({
            std::int64_t{j},
            fmt::format("{}-{:04}", category.code, j),
            fmt::format("{} {}", adjective, noun),
            std::string(category.name),
            static_cast<double>(cents) / 100.0,
            stock,
            fmt::format("{{\"color\":\"{}\",\"weight_g\":{}}}", colour, weight),
        });
        if (!done) return done;
    }
    return {};
}

// Low product numbers are likelier: floor(u^1.5 x 120), at most 119.
std::uint32_t skewed_product(SampleGenerator& g) {
    // A draw of u = 0.25 gives 0.125 x 120 = 15, so a quarter of the draws fall on the first 15
    // products. The result counts from 0, and callers add 1 to get an id.
    return floor_capped(std::pow(SampleGenerator::fraction(g.draw()), 1.5) * 120.0, 119);
}

Result insert_orders(sqlite3* db, SampleGenerator& g, std::int64_t base_day,
                     const std::vector<std::int64_t>& price_cents) {
    RowInserter insert_order(db,
                             "INSERT INTO orders (id, customer_id, status, total, placed_at, "
                             "paid_at, note)\n     VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    RowInserter insert_item(db,
                            "INSERT INTO order_items (order_id, product_id, qty, unit_price) "
                            "VALUES (?1, ?2, ?3, ?4)");
    struct Item {
        std::int64_t product;
        std::int64_t quantity;
        std::int64_t unit_cents;
    };
    std::vector<Item> items;
    for (int o = 1; o <= kSampleOrders; ++o) {
        const double cu = SampleGenerator::fraction(g.draw());
        // Squaring favours low ids: cu = 0.5 gives 0.25 x 2000 = 500, hence customer 501, so half
        // the orders go to the first 500 of 2000 customers.
        const std::int64_t customer = floor_capped((cu * cu) * 2000.0, 1999) + 1;

        std::int64_t day = 0;
        for (;;) {
            const double du = SampleGenerator::fraction(g.draw());
            // The square root favours recent days. The offset is 0 to 547, so the day runs from
            // base_day - 547 to base_day itself; du = 0.25 gives an offset of 274, or base_day -
            // 273.
            day = base_day - 547 + floor_capped(std::sqrt(du) * 548.0, 547);
            // 0 is Sunday and 6 Saturday; day 0, 1970-01-01, gives 4, a Thursday. The extra + 7
            // and % 7 keep the result from being negative for days before 1970.
            const std::int64_t weekday = ((day + 4) % 7 + 7) % 7;
            if (weekday >= 1 && weekday <= 5) break;
            // A weekend day is kept 30 percent of the time; otherwise a new day is drawn. The
            // number of draws per order therefore varies.
            if (g.draw() % 100 < 30) break;
        }
        const std::int64_t placed = day * 86400 + g.draw() % 86400;

        const std::uint32_t s = g.draw() % 100;
        const char* status;
        // Orders from the base day and the two days before it may still be pending. Older ones are
        // mostly settled: 82 percent delivered, 4 paid, 3 shipped, 7 cancelled and 4 refunded.
        if (base_day - day < 3) {
            status = s < 35 ? "pending" : s < 70 ? "paid" : s < 95 ? "shipped" : "delivered";
        } else {
            status = s < 82   ? "delivered"
                     : s < 86 ? "paid"
                     : s < 89 ? "shipped"
                     : s < 96 ? "cancelled"
                              : "refunded";
        }
        const std::string_view status_text = status;
        std::optional<std::string> paid_at;
        // Payment follows the order by ten minutes to just under two days and ten minutes. Pending
        // and cancelled orders use no draw here and store NULL.
        if (status_text != "pending" && status_text != "cancelled")
            paid_at = format_date_time(placed + 600 + g.draw() % 172800);
        std::optional<std::string> note;
        if (g.draw() % 100 < 8) note = std::string(kOrderNotes[g.draw() % 3]);

        const std::uint32_t item_count = g.draw() % 5 + 1;
        items.clear();
        std::int64_t total_cents = 0;
        for (std::uint32_t k = 0; k < item_count; ++k) {
            std::int64_t product = 0;
            // The primary key of order_items is (order_id, product_id), so a product already in
            // this order is drawn again. At most four of the 120 products are taken at that point,
            // so a free one turns up.
            do {
                product = skewed_product(g) + 1;
            } while (std::any_of(items.begin(), items.end(),
                                 [&](const Item& item) { return item.product == product; }));
            std::int64_t quantity = 1;
            // 70 percent of lines have quantity 1; the others have 2 or 3 with equal chance.
            if (g.draw() % 100 >= 70) quantity = 2 + g.draw() % 2;
            const std::int64_t cents = price_cents[static_cast<std::size_t>(product - 1)];
            items.push_back({product, quantity, cents});
            // Summed in whole cents, so no rounding error builds up; the division by 100 happens
            // once, when the row is written.
            total_cents += quantity * cents;
        }

        // The order row goes in before its items, because foreign keys are enforced and each item
        // refers to this id.
        auto done = insert_order.insert({
            std::int64_t{o},
            customer,
            std::string(status_text),
            static_cast<double>(total_cents) / 100.0,
            format_date_time(placed),
            optional_text(paid_at),
            optional_text(note),
        });
        if (!done) return done;
        for (const Item& item : items) {
            auto added = insert_item.insert({std::int64_t{o}, item.product, item.quantity,
                                             static_cast<double>(item.unit_cents) / 100.0});
            if (!added) return added;
        }
    }
    return {};
}

Result insert_reviews(sqlite3* db, SampleGenerator& g, std::int64_t base_day) {
    RowInserter insert(db,
                       "INSERT INTO reviews (id, product_id, customer_id, rating, body, "
                       "created_at)\n     VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (int k = 1; k <= kSampleReviews; ++k) {
        const std::int64_t product = skewed_product(g) + 1;
        // Reviewers are drawn evenly, unlike order customers, and nothing ties a review to a
        // purchase.
        const std::int64_t customer = g.draw() % 2000 + 1;
        const std::uint32_t t = g.draw() % 100;
        // The shares for 1 to 5 stars are 5, 7, 13, 30 and 45 percent.
        const std::int64_t rating = t < 5 ? 1 : t < 12 ? 2 : t < 25 ? 3 : t < 55 ? 4 : 5;
        std::optional<std::string> body;
        if (g.draw() % 100 >= 10) body = std::string(kReviewBodies[g.draw() % 6]);
        // 0 to 547 days back, the same span that orders cover.
        const std::int64_t days_back = g.draw() % 548;
        const std::int64_t created = (base_day - days_back) * 86400 + g.draw() % 86400;

        auto done = insert.insert({std::int64_t{k}, product, customer, rating, optional_text(body),
                                   format_date_time(created)});
        if (!done) return done;
    }
    return {};
}

}  // namespace

std::expected<void, DbError> insert_sample_rows(sqlite3* db, SampleGenerator& generator,
                                                std::int64_t base_day) {
    // Customers are dated in seconds, so the day number is turned into its midnight; the order and
    // review steps take the day itself. Customers and products must exist before the rows that
    // refer to them.
    if (auto done = insert_customers(db, generator, base_day * 86400); !done) return done;
    std::vector<std::int64_t> price_cents;
    price_cents.reserve(kSampleProducts);
    if (auto done = insert_products(db, generator, price_cents); !done) return done;
    if (auto done = insert_orders(db, generator, base_day, price_cents); !done) return done;
    return insert_reviews(db, generator, base_day);
}

}  // namespace velmo::db::sample
