-- The login service: its one-time keys, its certification authority and the traders'
-- signing certificates. The authority and the certificates are made by the simulator at
-- its first start (no key is kept in the repository); these rows say what to make.

CREATE TABLE temp_key (
    temp_key TEXT PRIMARY KEY,
    issued_at INTEGER NOT NULL,              -- seconds since the epoch, UTC
    used INTEGER NOT NULL DEFAULT 0
);

-- One row, filled at the first start.
CREATE TABLE sim_ca (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    certificate_pem TEXT NOT NULL,
    key_pem TEXT NOT NULL
);

CREATE TABLE trader_certificate (
    container TEXT PRIMARY KEY,              -- also the PKCS#12 file's name and friendly name
    id_trader INTEGER NOT NULL REFERENCES trader,
    -- Who holds the key: a PKCS#12 file the simulator writes ('container'), the local crypto
    -- service ('crypto-service') or the simulated identity card ('id-card').
    holder TEXT NOT NULL DEFAULT 'container' CHECK (holder IN ('container', 'crypto-service', 'id-card')),
    -- Protects the exported PKCS#12 file; for the crypto service, the key itself. The crypto
    -- service's key is kept encrypted with it and the password is then blanked out.
    container_password TEXT NOT NULL,
    expired INTEGER NOT NULL DEFAULT 0,      -- 1: made with a validity that has ended
    revoked INTEGER NOT NULL DEFAULT 0,
    certificate_pem TEXT,                    -- filled at the first start, with the key
    key_pem TEXT,                            -- encrypted PKCS#8 for the crypto service
    fingerprint TEXT UNIQUE                  -- SHA-256 of the certificate's DER, upper-case hex
);

-- "ivanov" and "petrov" are the demo containers; the expired and the revoked ones serve
-- the tests of refused signature logins.
INSERT INTO trader_certificate (container, id_trader, container_password, expired, revoked) VALUES
    ('ivanov', 17, 'ivanov-key', 0, 0),
    ('petrov', 25, 'petrov-key', 0, 0),
    ('petrova-expired', 18, 'petrova-key', 1, 0),
    ('kuznetsov-revoked', 31, 'kuznetsov-key', 0, 1);

-- The local crypto service's key holders (Petrova's has expired, so a list of valid
-- certificates leaves it out) and the identity card in the simulated card reader.
INSERT INTO trader_certificate (container, id_trader, holder, container_password, expired, revoked) VALUES
    ('cs-ivanov', 17, 'crypto-service', 'ivanov-cs', 0, 0),
    ('cs-petrov', 25, 'crypto-service', 'petrov-cs', 0, 0),
    ('cs-petrova-expired', 18, 'crypto-service', 'petrova-cs', 1, 0),
    ('card-petrova', 18, 'id-card', '', 0, 0);
