// Every await here is of a named object; scripts/lint must report nothing.
QCoro::Task<int> allowed(QNetworkReply *reply, std::optional<QCoro::Task<int>> later)
{
    auto fetching = fetch(QUrl(base + path));
    const HttpReply first = co_await std::move(fetching);
    co_await reply;
    co_await wait;
    co_await *later;
    co_await std::move(*later);
    co_await std::move(tasks[i]);
    co_await this->m_running;
    co_await m_state->loading;
    // co_await fetch(); in a comment is not code
    /* neither is co_await store.reload(); here */
    const QString text = QStringLiteral("co_await fetch()");
    const char *raw = R"(co_await make("x"))";
    const int large = 1'000'000;
    const char quote = '"';
    auto result = co_await std::move(fetching) + large;
    co_return co_await std::move(fetching);
}
