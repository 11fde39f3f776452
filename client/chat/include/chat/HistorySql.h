// The statements of the message history files that more than the store
// runs: the history store itself, and the benchmark that runs the same
// statements on plain SQLite as its floor.
#pragma once

namespace historysql {

// The statements are kept to the byte (tabs and runs of blanks included):
// other installations create and read the same files.
inline constexpr const char* kMessageTables[] = {
    "CREATE TABLE IF NOT EXISTS TbContactHistory ( PKID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,"
    "FContact   TEXT,FSender \tTEXT,FDateTime\tINTEGER,FContent \tTEXT);",
    "CREATE TABLE IF NOT EXISTS main.TbGroupHistory (PKID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,"
    "FGID\t\tINTEGER,FSender \tTEXT,FDateTime \tINTEGER,FContent\tTEXT);",
    "CREATE TABLE IF NOT EXISTS main.TbDiscussHistory (PKID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,"
    "FDID\t\tTEXT,FSender \tTEXT,FDateTime \tINTEGER,FContent \tTEXT);",
    // A conversation's newest rows are read through its key without a scan
    // of every conversation's rows; files made before the indexes get them
    // at their next open.
    "CREATE INDEX IF NOT EXISTS main.IdxContactHistory ON TbContactHistory(FContact, PKID);",
    "CREATE INDEX IF NOT EXISTS main.IdxGroupHistory ON TbGroupHistory(FGID, PKID);",
};

// Every value reaches SQLite as a bound parameter. Numbers are bound as their
// decimal text where the stored form is text-into-INTEGER (SQLite turns it
// into an integer by the column's affinity, as the files have always held).
inline constexpr const char* kContactRange =
    "SELECT * FROM TbContactHistory WHERE FContact=? AND ( FDateTime BETWEEN ? AND ? ) "
    "ORDER BY PKID DESC";
inline constexpr const char* kPage = " LIMIT ?,?;";
inline constexpr const char* kContactInsert =
    "INSERT INTO TbContactHistory VALUES (NULL, ?, ?, ?, ?);";

}  // namespace historysql
