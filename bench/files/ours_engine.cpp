// Our engine on the loan file's declaration: LX_DATA's record and keys.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "engine.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/keeper.hpp"

namespace bench {
namespace {

// Runs the benchmark's loan operations on the files services and measures what a list step costs
// in time, lock calls and reads. Data passes through one record buffer bound to the file: a method
// fills it, the services call reads or writes it, and the outcome is picked up from ERROR_CODE
// afterwards. The declaration built here serves both the engine class and the separate list-step
// measurement, so both see the same record layout and keys. A file has to be opened before records
// are added, read or put, and a build runs between its before and after steps.
files::FileDecl loan_decl() {
    using files::PartType;
    // The stored record is the Loan struct byte for byte, and the key parts are offsets into it,
    // so changing Loan changes the file's layout. Key 0 is GTK, the one the code below walks;
    // equal key values are allowed in both keys.
    files::FileDecl d{
        .label = "LOANS",
        .file_name = "LOANS.DAT",
        .record_length = sizeof(Loan),
        .keys = {{.label = "GTK",
                  .parts = {{offsetof(Loan, owner), 10, PartType::String},
                            {offsetof(Loan, endtime), 4, PartType::Long},
                            {offsetof(Loan, user), 10, PartType::String}},
                  .unique = false,
                  .fold_latin = true},
                 {.label = "TFK",
                  .parts = {{offsetof(Loan, user), 10, PartType::String},
                            {offsetof(Loan, endtime), 4, PartType::Long},
                            {offsetof(Loan, owner), 10, PartType::String}},
                  .unique = false,
                  .fold_latin = true}},
        .may_create = true,
        .reuse_deleted = true,
        .owner = "BNCH",
    };
    return d;
}

class Ours final : public Engine {
public:
    explicit Ours(bool scrambled)
        : scrambled_(scrambled), file_(loan_decl(), &record_), gtk_(file_, 0) {}
    ~Ours() override { close(); }
    std::string name() const override { return scrambled_ ? "ours" : "ours, plain"; }

    void open(bool create, Sync sync) override {
        close();
        set_sync(sync == Sync::EveryOperation);
        files::set_cache_pages(kCachePages);
        // sets made from now on; off, it also lets this process (a helper of
        // the multi-process rows too) open the plain set
        files::set_scrambling_for_benchmarks(scrambled_);
        // The old set goes first; remove() merely returns false for a file that isn't there, so a
        // fresh directory works too. CREATE's opening is closed again so that both paths end in
        // the same SHARE.
        if (create) {
            for (const char* f : {"LOANS.DAT", "LOANS.K01", "LOANS.K02"})
                std::filesystem::remove(f);
            files::CREATE(file_);
            expect(0, "CREATE");
            files::CLOSE(file_);
        }
        files::SHARE(file_);
        expect(0, "SHARE");
    }
    void close() override {
        files::CLOSE(file_);  // 37 when it was not open: nothing to do
    }

    // Adds loans from up to but not including to: load(0, 3) adds 0, 1 and 2. Syncing is off
    // meanwhile, then put back as open() chose it.
    void load(std::uint64_t from, std::uint64_t to) override {
        bool was = sync_;
        set_sync(false);
        for (std::uint64_t i = from; i < to; ++i) add(loan(i));
        set_sync(was);
    }

    // Returns the new record's number, the form get_number() and prepare_put() take.
    std::int32_t add(const Loan& l) override {
        record_ = l;
        files::ADD(file_);
        expect(0, "ADD");
        return files::POINTER(file_);
    }

    // Fills just the three GTK parts; the rest of the buffer keeps its former contents until GET
    // succeeds.
    bool get_key(const Loan& l) override {
        std::memcpy(record_.owner, l.owner, sizeof l.owner);
        std::memcpy(record_.user, l.user, sizeof l.user);
        std::memcpy(record_.endtime, l.endtime, sizeof l.endtime);
        files::GET(file_, gtk_);
        return files::ERROR_CODE() == 0;
    }

    bool get_number(std::int32_t n) override {
        files::GET(file_, n);
        return files::ERROR_CODE() == 0;
    }

    // Starts at the entry for l's key value and record number n, which tells apart loans with
    // equal keys. The result is below count when a read fails or the list ends first.
    int read_from(const Loan& l, std::int32_t n, int count, bool forwards) override {
        record_ = l;
        files::SET(gtk_, gtk_, n);
        int read = 0;
        while (read < count) {
            forwards ? files::NEXT(file_) : files::PREVIOUS(file_);
            if (files::ERROR_CODE() != 0) break;
            ++read;
        }
        return read;
    }

    std::uint64_t scan() override {
        files::SET(gtk_);
        std::uint64_t n = 0;
        for (;;) {
            files::NEXT(file_);
            if (files::ERROR_CODE() != 0) break;
            ++n;
        }
        return n;
    }

    // The set must be closed before BUILD; after_build() returns it to shared use.
    void before_build() override { files::CLOSE(file_); }
    void build() override {
        files::BUILD(file_);
        expect(0, "BUILD");
    }
    void after_build() override {
        files::CLOSE(file_);
        files::SHARE(file_);
        expect(0, "SHARE");
    }

    // Brings record n into the buffer, which put_due() then rewrites with a new endtime. That
    // field is part of both keys, so a changed value alters both key entries.
    void prepare_put(std::int32_t n) override {
        files::GET(file_, n);
        expect(0, "GET");
    }
    void put_due(std::int32_t due) override {
        put_long(record_.endtime, due);
        files::PUT(file_);
        expect(0, "PUT");
    }
    bool journal_hot() const override {
        // what an opening rolls back: a journal whose header and every record
        // check (one cut short while it was written changed no file)
        return files::rollback_left(file_.decl());
    }

private:
    void set_sync(bool on) {
        sync_ = on;
        files::set_sync_commits(on);
    }
    // Call it straight after the operation it checks, since a later services call would replace
    // the code.
    void expect(int code, const char* what) {
        if (files::ERROR_CODE() != code)
            throw std::runtime_error(std::string(what) + " gave " +
                                     std::to_string(files::ERROR_CODE()) + " " +
                                     std::string(files::ERROR_TEXT()));
    }

    bool scrambled_;
    bool sync_ = true;
    // Declared ahead of file_, which is given its address; gtk_ in turn needs file_ constructed.
    Loan record_{};
    files::File file_;
    files::Key gtk_;
};

}  // namespace

std::unique_ptr<Engine> make_ours(bool scrambled) {
    return std::make_unique<Ours>(scrambled);
}

ListStepCost ours_list_step(std::uint64_t loans, bool in_read_scope) {
    files::FaultEnv env;
    env.set_mapping(false);
    files::set_env(&env);
    files::set_cache_pages(kCachePages);
    ListStepCost cost;
    {
        Loan record{};
        files::File file(loan_decl(), &record);
        files::Key gtk(file, 0);
        files::SHARE(file);
        if (files::ERROR_CODE() != 0) throw std::runtime_error("SHARE for the list steps");
        constexpr int kSteps = 2000, kRows = 5;
        auto step = [&](std::uint64_t i) {
            // Held until the lambda returns, so one scope spans the SET and all the row reads.
            std::optional<files::ReadScope> scope;
            if (in_read_scope) scope.emplace(file);
            record = loan(i);
            files::SET(gtk, gtk);
            for (int row = 0; row < kRows && !files::EOF_(file); ++row) files::NEXT(file);
        };
        // Scatters the starting loans, yet repeats exactly on the second pass. With 10000 loans,
        // steps 1, 2 and 3 start at 7919, 5838 and 3757. loans must not be zero.
        auto at = [&](int s) { return std::uint64_t(s) * 7919 % loans; };
        for (int s = 0; s < kSteps; ++s) step(at(s));  // the pages they read, cached
        const files::OsCounts before = env.counts();
        auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < kSteps; ++s) step(at(s));
        cost.us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            kSteps;
        // Subtracting the earlier counts leaves out the opening and the warming pass. The casts
        // keep fractions: 1000 reads over 2000 steps give 0.5.
        const files::OsCounts used = env.counts() - before;
        cost.lock_calls = double(used.lock_takes + used.lock_drops) / kSteps;
        cost.reads = double(used.reads) / kSteps;
        files::CLOSE(file);
    }
    // file and gtk are gone by now, so nothing here still uses env when it is uninstalled and
    // destroyed.
    files::set_env(nullptr);
    return cost;
}

}  // namespace bench
