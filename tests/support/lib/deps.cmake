# What the shared test helpers link: OpenSSL for the fake servers' TLS and test certificates.
target_link_libraries(tonaric_testsupport PUBLIC dep::ssl Threads::Threads)
