// Each line marked "flagged" awaits a temporary; scripts/lint must report exactly those lines.
QCoro::Task<> flagged(Store &store, Service *service)
{
    co_await fetch(); // flagged
    co_await store.reload(); // flagged
    co_await service->sync(QUrl(base + path)); // flagged
    const auto url = co_await Service::getBaseUrl(); // flagged
    co_await ns::inner::make<QString>(1, 2); // flagged
    co_await std::move(makeTask()); // flagged
    co_await qCoro(&gate, &Gate::finished); // flagged
    co_await [&]() -> QCoro::Task<> { co_return; }(); // flagged
    co_return co_await // flagged
        split(across, lines);
    auto named = fetch();
    co_await std::move(named);
}
