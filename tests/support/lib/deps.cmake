# What the shared test helpers link: OpenSSL for the fake servers' TLS and test certificates.
target_link_libraries(tonaric_testsupport PUBLIC dep::ssl Threads::Threads)
# The fake Cast receiver speaks through the sender's own frame codec.
target_link_libraries(tonaric_testsupport PUBLIC tonaric_platform_cast)
