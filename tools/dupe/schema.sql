-- Tables of the dupe database "divadevira", which Zembra's dupe tab reads.
-- Names are compared without regard to letter case but with regard to accents
-- (uca1400_as_ci, MariaDB 10.10 and later), so that "ä" only finds "ä" and "Ä". Whole names
-- are compared ignoring control characters: "A", a zero byte, "B" is the same release as "AB".

-- One row per known release.
CREATE TABLE IF NOT EXISTS DUPES (
    DUPES_DIR VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci NOT NULL,
    DUPES_DATE DATE NULL,
    PRIMARY KEY (DUPES_DIR),
    -- A search reads this index backwards, newest first, and stops after the hit limit; it
    -- holds both columns the search selects, so the rows themselves are never read.
    KEY DUPES_BY_DATE (DUPES_DATE, DUPES_DIR)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_uca1400_as_ci;

-- The NFO of a release: the file's bytes as they are (usually code page 437).
CREATE TABLE IF NOT EXISTS NFO_DATA (
    NFO_DATA_DIR VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci NOT NULL,
    NFO_DATA_INFO MEDIUMBLOB NULL,
    PRIMARY KEY (NFO_DATA_DIR)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_uca1400_as_ci;

-- The search index (DUPES_SEARCH_0 to DUPES_SEARCH_7 and DUPES_SEARCH_OTHER: built by the
-- import tool on a server with the Mroonga engine) is used only while it was built at the
-- releases' current version.
-- Every change of DUPES counts one version up (change-count.sql); the import tool sets
-- @zembra_dupes_import and counts its whole import as one. A server without the engine, or a
-- database without these tables (a MySQL server of one's own), is searched by scanning, with
-- the same results.
CREATE TABLE IF NOT EXISTS DUPES_INDEX_STATE (
    ID TINYINT NOT NULL PRIMARY KEY,
    VERSION BIGINT NOT NULL,
    INDEXED_VERSION BIGINT NOT NULL,
    INDEXED_ROWS BIGINT NOT NULL
) ENGINE = InnoDB;
INSERT IGNORE INTO DUPES_INDEX_STATE VALUES (1, 0, -1, 0);
