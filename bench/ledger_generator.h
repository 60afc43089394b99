#pragma once
// A large, realistic ledger for benchmarks, written into a FinanceRepository.
//
// What it holds (LedgerShape, defaults): 100,000 entries spread over the
// three years before `end`; 10 wallets (the seeded cash wallet and nine
// more); 50 owners (40 people, 10 purposes); the 17 seeded categories. The
// mix is about 60 % personal expenses (a category each, some tagged, some
// with notes), 8 % income, 8 % transfers between wallets (some for a person),
// 8 % expenses and income for owners, 3 % allocation moves, 3 % loans (borrow
// and lend, some with a due date), 6 % repayments linked to open loans,
// 4 % external transfers (transferIn, transferOut); about 2 % of the
// personal entries are soft-deleted. The same shape and seed always give the
// same ledger (ids included, except the seeded categories', the allocation
// entries' and every posting's and audit row's, which the repository draws).
//
// How it is written: every entry goes through the repository's own rules. In
// LedgerWriteMode::repository each is a FinanceRepository::saveEntry,
// moveAllocation or deleteEntry call. LedgerWriteMode::directInserts writes
// the rows of the saved entries with prepared statements instead (the same
// entry, postings from LedgerRules::postings, loan row, repayment link and
// audit row that saveEntry would write, without its checks, which the plan
// keeps by construction), and still calls moveAllocation and deleteEntry for
// the rest; it is some 50 times faster. The capture triggers journal every
// row in both modes. Writes are grouped in transactions of 2,000 entries.
// A test (tests/repositories/entries_generated_ledger_test.cpp) proves that
// both modes write the same ledger.
//
// The repository must be built on `clock`: the generator moves that clock to
// each write's time, so created and updated times follow the occurrences.
//
//   FixedClock clock(UtcTime::fromSeconds(0));
//   FinanceRepository repository(AppDatabase::open(folder, clock), clock);
//   bench::GeneratedLedger ledger = bench::generateLedger(repository, clock, {});

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/utc_time.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "records/enums.h"
#include "records/ledger_records.h"
#include "repositories/finance_repository.h"
#include "services/ledger_rules.h"

namespace fenmor::bench {

struct LedgerShape {
    int entries = 100000;
    int wallets = 10;  // the seeded cash wallet included
    int people = 40;
    int purposes = 10;
    int days = 1095;                                 // the entries fall in the days before `end`
    UtcTime end = UtcTime::fromSeconds(1741600800);  // 2025-03-10T10:00:00Z
    std::uint64_t seed = 20250310;
};

enum class LedgerWriteMode { repository, directInserts };

struct GeneratedLedger {
    QStringList walletIds;  // in the repository's order; the seeded cash wallet among them
    QStringList personIds;
    QStringList purposeIds;
    QStringList categoryIds;    // depth first, as the repository lists them
    QStringList savedEntryIds;  // every entry written by the save path, in order
    QStringList deletedEntryIds;
    QStringList loanIds;
    struct OpenLoan {
        QString id;
        QString personId;
        FinancialRole direction = FinancialRole::borrow;
        qint64 outstanding = 0;
    };
    std::vector<OpenLoan> openLoans;  // loans with something outstanding at the end
    int entryCount = 0;               // every entry written, allocations included
};

namespace generator_detail {

// splitmix64: small, fast and the same on every platform (the standard
// distributions are not), so a seed always gives the same ledger.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A value in [low, high].
    qint64 between(qint64 low, qint64 high) {
        return low + static_cast<qint64>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool chance(int percent) { return between(0, 99) < percent; }
    template <class T>
    const T& pick(const QList<T>& list) {
        return list.at(static_cast<int>(between(0, list.size() - 1)));
    }
    // UUID version 4 text from this generator's bits.
    QString uuid() {
        const std::uint64_t high = next();
        const std::uint64_t low = next();
        const QUuid id(static_cast<uint>(high >> 32), static_cast<ushort>(high >> 16),
                       static_cast<ushort>((high & 0x0FFFu) | 0x4000u),
                       static_cast<uchar>(((low >> 56) & 0x3Fu) | 0x80u), static_cast<uchar>(low >> 48),
                       static_cast<uchar>(low >> 40), static_cast<uchar>(low >> 32), static_cast<uchar>(low >> 24),
                       static_cast<uchar>(low >> 16), static_cast<uchar>(low >> 8), static_cast<uchar>(low));
        return id.toString(QUuid::WithoutBraces);
    }

private:
    std::uint64_t state_;
};

inline Json optionalJson(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// The audit after-image of a new entry, as the entry save writes it.
inline Json savedEntryAfterImage(const EntryDraft& draft, const QList<Posting>& postings) {
    Json after = Json::object();
    after["kind"] = toString(draft.kind).toStdString();
    after["financial_role"] = toString(draft.financialRole).toStdString();
    after["amount"] = draft.amount;
    after["wallet_id"] = draft.walletId.toStdString();
    after["destination_wallet_id"] = optionalJson(draft.destinationWalletId);
    after["owner_id"] = optionalJson(draft.ownerId);
    after["destination_owner_id"] = optionalJson(effectiveDestinationOwnerId(draft));
    after["category_id"] = optionalJson(draft.categoryId);
    Json list = Json::array();
    for (const Posting& posting : postings) {
        Json item = Json::object();
        item["wallet_id"] = posting.walletId.toStdString();
        item["owner_id"] = optionalJson(posting.ownerId);
        item["delta"] = posting.delta;
        list.push_back(std::move(item));
    }
    after["postings"] = std::move(list);
    return after;
}

// Writes new entries as the entry save would, with prepared statements.
class DirectWriter {
public:
    explicit DirectWriter(AppDatabase& database)
        : entry_(database.connection(),
                 "INSERT INTO entries (id, kind, financial_role, amount, occurred_at, wallet_id, destination_wallet_id,"
                 " owner_id, destination_owner_id, category_id, description, notes, location, tags, attachment_path,"
                 " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          posting_(database.connection(),
                   "INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES (?, ?, ?, ?, ?)"),
          loan_(database.connection(),
                "INSERT INTO loans (id, principal_entry_id, person_id, direction, title, notes, due_at, created_at,"
                " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          link_(database.connection(), "INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES (?, ?, ?)"),
          audit_(database.connection(),
                 "INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json)"
                 " VALUES (?, ?, 'created', 'entry', ?, NULL, ?)") {}

    void write(const QString& id, const EntryDraft& draft, const QString& now) {
        const QList<Posting> postings = LedgerRules::postings(draft);
        const QString occurred = draft.occurredAt->toIsoText();
        run(entry_, id, toString(draft.kind), toString(draft.financialRole), draft.amount, occurred, draft.walletId,
            draft.destinationWalletId, draft.ownerId, effectiveDestinationOwnerId(draft), draft.categoryId,
            draft.description, draft.notes, draft.location, draft.tags, draft.attachmentPath, now, now);
        for (const Posting& posting : postings) {
            run(posting_, newId(), id, posting.walletId, posting.ownerId, posting.delta);
        }
        if (draft.financialRole == FinancialRole::borrow || draft.financialRole == FinancialRole::lend) {
            const std::optional<QString> due =
                draft.dueAt ? std::optional<QString>(draft.dueAt->toIsoText()) : std::nullopt;
            run(loan_, id, id, draft.ownerId, toString(draft.financialRole), draft.description, draft.notes, due, now,
                now);
        }
        if (draft.loanId) {
            run(link_, id, *draft.loanId, draft.amount);
        }
        run(audit_, newId(), now, id, jsonText(savedEntryAfterImage(draft, postings)));
    }

private:
    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    template <class... Args>
    static void run(SQLite::Statement& statement, const Args&... args) {
        statement.reset();
        statement.clearBindings();
        sql::bindAll(statement, args...);
        statement.exec();
    }

    SQLite::Statement entry_;
    SQLite::Statement posting_;
    SQLite::Statement loan_;
    SQLite::Statement link_;
    SQLite::Statement audit_;
};

inline const QStringList& expenseWords() {
    static const QStringList words = {
        QStringLiteral("Coffee"),      QStringLiteral("Weekly market"), QStringLiteral("Bread and milk"),
        QStringLiteral("Taxi"),        QStringLiteral("Pharmacy"),      QStringLiteral("Dinner out"),
        QStringLiteral("Electricity"), QStringLiteral("Internet bill"), QStringLiteral("Fuel"),
        QStringLiteral("Parking"),     QStringLiteral("Cinema"),        QStringLiteral("Shoes"),
        QStringLiteral("Books"),       QStringLiteral("Plumber"),       QStringLiteral("Office chair"),
        QStringLiteral("Bus ticket"),  QStringLiteral("Gift"),          QStringLiteral("Vegetables"),
        QStringLiteral("Lunch"),       QStringLiteral("Phone credit"),
    };
    return words;
}

inline const QStringList& tagTexts() {
    static const QStringList tags = {QStringLiteral("family"),  QStringLiteral("work,travel"),
                                     QStringLiteral("monthly"), QStringLiteral("car,carpool"),
                                     QStringLiteral("health"),  QStringLiteral("gifts,family")};
    return tags;
}

}  // namespace generator_detail

// Adds the wallets and owners of `shape` to a repository that holds no
// entries yet, seeding it first when it is new (ids drawn from the seed).
inline void addLedgerCatalogue(FinanceRepository& repository, const LedgerShape& shape) {
    generator_detail::Random random(shape.seed ^ 0xCA7A1061ULL);
    repository.initialize();
    static const char* const walletTypes[] = {"bank", "card", "mobile", "savings", "cash"};
    for (int i = 1; i < shape.wallets; ++i) {
        WalletFields wallet;
        wallet.name = QStringLiteral("Wallet %1").arg(i, 2, 10, QLatin1Char('0'));
        wallet.type = QString::fromLatin1(walletTypes[i % 5]);
        wallet.color = QStringLiteral("0xFF177E71");
        wallet.icon = QStringLiteral("wallet");
        wallet.id = random.uuid();
        repository.saveWallet(wallet);
    }
    for (int i = 0; i < shape.people + shape.purposes; ++i) {
        OwnerFields owner;
        const bool person = i < shape.people;
        owner.name = person ? QStringLiteral("Person %1").arg(i + 1, 2, 10, QLatin1Char('0'))
                            : QStringLiteral("Purpose %1").arg(i - shape.people + 1, 2, 10, QLatin1Char('0'));
        owner.kind = person ? OwnerKind::person : OwnerKind::purpose;
        owner.color = QStringLiteral("0xFF597888");
        owner.icon = person ? QStringLiteral("person") : QStringLiteral("savings");
        owner.id = random.uuid();
        repository.saveOwner(owner);
    }
}

// Writes the entries of `shape` into a repository that holds its catalogue.
inline GeneratedLedger addLedgerEntries(FinanceRepository& repository, FixedClock& clock, const LedgerShape& shape,
                                        LedgerWriteMode mode) {
    using generator_detail::Random;
    Random random(shape.seed);
    GeneratedLedger ledger;
    for (const Wallet& wallet : repository.wallets()) ledger.walletIds.append(wallet.id);
    for (const Owner& owner : repository.owners()) {
        (owner.kind == OwnerKind::person ? ledger.personIds : ledger.purposeIds).append(owner.id);
    }
    QStringList leafCategories;
    for (const Category& category : repository.categories()) {
        ledger.categoryIds.append(category.id);
        if (category.parentId) leafCategories.append(category.id);
    }
    QStringList owners = ledger.personIds + ledger.purposeIds;

    // What the plan must know to keep every save legal: each open loan's
    // outstanding amount, and what every owner holds in each wallet (for releases).
    std::vector<GeneratedLedger::OpenLoan> open;
    std::map<std::pair<QString, QString>, qint64> held;

    const std::int64_t spanMicros = static_cast<std::int64_t>(shape.days) * 86400LL * 1000000LL;
    const UtcTime start = shape.end.addMicros(-spanMicros);
    const std::int64_t step = std::max<std::int64_t>(1, spanMicros / std::max(1, shape.entries));
    const int chunk = 2000;

    for (int first = 0; first < shape.entries; first += chunk) {
        repository.database().transaction([&] {
            std::optional<generator_detail::DirectWriter> writer;
            if (mode == LedgerWriteMode::directInserts) writer.emplace(repository.database());
            const int last = std::min(shape.entries, first + chunk);
            for (int i = first; i < last; ++i) {
                const UtcTime occurred = start.addMicros(i * step + random.between(0, step - 1));
                // Entered a little later than it happened, rounded to milliseconds.
                const UtcTime created = UtcTime::fromMillis(occurred.addSeconds(random.between(0, 3600)).millis());
                clock.set(created);
                const int r = static_cast<int>(random.between(0, 999));
                const QString& wallet = random.chance(40) ? ledger.walletIds.first() : random.pick(ledger.walletIds);

                EntryDraft draft;
                draft.walletId = wallet;
                draft.occurredAt = occurred;
                bool personal = false;
                if (r < 60 && !open.empty()) {
                    // A repayment of an open loan (6 % of the entries).
                    const std::size_t index = static_cast<std::size_t>(random.between(0, qint64(open.size()) - 1));
                    GeneratedLedger::OpenLoan& loan = open[index];
                    const bool borrowed = loan.direction == FinancialRole::borrow;
                    draft.kind = borrowed ? EntryKind::expense : EntryKind::income;
                    draft.financialRole = borrowed ? FinancialRole::borrowRepayment : FinancialRole::lendRepayment;
                    draft.ownerId = loan.personId;
                    draft.loanId = loan.id;
                    draft.amount = std::min(loan.outstanding, random.between(2000, 100000));
                    draft.description = QStringLiteral("Repayment");
                    loan.outstanding -= draft.amount;
                    if (loan.outstanding == 0) {
                        open[index] = open.back();
                        open.pop_back();
                    }
                } else if (r >= 60 && r < 90) {
                    // A loan (3 %).
                    draft.ownerId = random.pick(ledger.personIds);
                    const bool borrowing = random.chance(50);
                    draft.kind = borrowing ? EntryKind::income : EntryKind::expense;
                    draft.financialRole = borrowing ? FinancialRole::borrow : FinancialRole::lend;
                    draft.amount = random.between(10000, 300000);
                    draft.description = QStringLiteral("Loan %1").arg(i);
                    if (random.chance(30)) draft.dueAt = occurred.addSeconds(90LL * 86400LL);
                } else if (r >= 90 && r < 120) {
                    // An allocation move (3 %): set money aside for an owner, or give some back.
                    const QString& owner = random.pick(owners);
                    const qint64 amount = random.between(1000, 50000);
                    const auto key = std::make_pair(wallet, owner);
                    const bool release = random.chance(35) && held[key] >= amount;
                    repository.moveAllocation(wallet, owner, amount, release);
                    held[key] += release ? -amount : amount;
                    ++ledger.entryCount;
                    continue;
                } else if (r >= 120 && r < 200) {
                    // A transfer between two wallets (8 %), some of it a person's money.
                    QString destination = random.pick(ledger.walletIds);
                    if (destination == wallet)
                        destination =
                            ledger.walletIds.at((ledger.walletIds.indexOf(wallet) + 1) % ledger.walletIds.size());
                    draft.kind = EntryKind::transfer;
                    draft.destinationWalletId = destination;
                    if (random.chance(20)) draft.ownerId = random.pick(owners);
                    draft.amount = random.between(5000, 500000);
                    draft.description = QStringLiteral("Transfer");
                } else if (r >= 200 && r < 280) {
                    // An owner's money received or spent for them (8 %).
                    draft.ownerId = random.pick(owners);
                    draft.kind = random.chance(50) ? EntryKind::income : EntryKind::expense;
                    draft.amount = random.between(1000, 100000);
                    draft.description = draft.kind == EntryKind::income ? QStringLiteral("Received for safekeeping")
                                                                        : QStringLiteral("Paid on behalf");
                    if (random.chance(50)) draft.categoryId = random.pick(leafCategories);
                } else if (r >= 280 && r < 320) {
                    // Money from or to outside the ledger (4 %).
                    const bool in = random.chance(50);
                    draft.kind = in ? EntryKind::income : EntryKind::expense;
                    draft.financialRole = in ? FinancialRole::transferIn : FinancialRole::transferOut;
                    draft.amount = random.between(10000, 1000000);
                    draft.description =
                        in ? QStringLiteral("From savings abroad") : QStringLiteral("To savings abroad");
                } else if (r >= 320 && r < 400) {
                    // Income (8 %).
                    draft.kind = EntryKind::income;
                    draft.amount = random.between(100000, 2000000);
                    draft.description = random.chance(70) ? QStringLiteral("Salary") : QStringLiteral("Freelance work");
                    personal = true;
                } else {
                    // A personal expense (about 60 %; also where a repayment found no open loan).
                    draft.kind = EntryKind::expense;
                    draft.amount = random.between(500, 50000);
                    draft.description = random.pick(generator_detail::expenseWords());
                    draft.categoryId =
                        random.chance(90) ? random.pick(leafCategories) : random.pick(ledger.categoryIds);
                    if (random.chance(20)) draft.tags = random.pick(generator_detail::tagTexts());
                    if (random.chance(10)) draft.notes = QStringLiteral("Receipt %1").arg(i);
                    personal = true;
                }

                const QString id = random.uuid();
                if (writer) {
                    writer->write(id, draft, created.toIsoText());
                } else {
                    repository.saveEntry(draft, {.newId = id});
                }
                ledger.savedEntryIds.append(id);
                ++ledger.entryCount;
                for (const Posting& posting : LedgerRules::postings(draft)) {
                    if (posting.ownerId) held[std::make_pair(posting.walletId, *posting.ownerId)] += posting.delta;
                }
                if (draft.financialRole == FinancialRole::borrow || draft.financialRole == FinancialRole::lend) {
                    ledger.loanIds.append(id);
                    open.push_back({id, *draft.ownerId, draft.financialRole, draft.amount});
                }
                if (personal && random.chance(2)) {
                    clock.set(created.addSeconds(60));
                    repository.deleteEntry(id);
                    ledger.deletedEntryIds.append(id);
                }
            }
        });
    }
    ledger.openLoans = std::move(open);
    return ledger;
}

// A whole ledger: the catalogue, then the entries.
inline GeneratedLedger generateLedger(FinanceRepository& repository, FixedClock& clock, const LedgerShape& shape,
                                      LedgerWriteMode mode = LedgerWriteMode::directInserts) {
    clock.set(shape.end.addMicros(-static_cast<std::int64_t>(shape.days + 1) * 86400LL * 1000000LL));
    addLedgerCatalogue(repository, shape);
    return addLedgerEntries(repository, clock, shape, mode);
}

}  // namespace fenmor::bench
