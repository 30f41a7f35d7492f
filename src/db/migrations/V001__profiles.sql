CREATE TABLE profiles (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  base_url TEXT NOT NULL,
  username TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_connected_at TEXT
);
CREATE UNIQUE INDEX ix_profiles_name ON profiles (name);
CREATE UNIQUE INDEX ix_profiles_endpoint ON profiles (base_url, username);
