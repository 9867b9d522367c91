/*
 * Holds the SQL that builds the library's schema, one script per version, and hands the list out
 * in order. Scripts also carry data over: 22 copies clips, edits and marks into new tables before
 * it drops the old ones, and 27 makes stretches from the state kept in vods. Later scripts add
 * data derived from segments and chat, such as word lists, counts and time blocks, which triggers
 * update or mark stale within the write itself. The connection needs the wq_fold tokenizer from
 * script 44 on and the wq_fold_words function from 46 on, for later writes of lines and messages
 * too.
 */
#include "core/store/migrations.h"

#include <array>

namespace wq {

namespace {

// Each script works on exactly what the scripts before it left, including
// tables that later scripts drop again, because old libraries run only the
// tail they are missing.
constexpr std::array<std::string_view, SCHEMA_VERSION> scripts = {
    // 1: VODs, transcript lines and their full-text index.
    R"sql(
CREATE TABLE vods (
  id INTEGER PRIMARY KEY,
  platform TEXT NOT NULL,
  platform_id TEXT NOT NULL,
  url TEXT NOT NULL,
  title TEXT NOT NULL,
  channel TEXT,
  duration REAL,
  thumbnail TEXT,
  published TEXT,
  status TEXT NOT NULL,
  progress REAL NOT NULL DEFAULT 0,
  error TEXT,
  added_at INTEGER NOT NULL,
  UNIQUE (platform, platform_id)
);
CREATE TABLE segments (
  id INTEGER PRIMARY KEY,
  vod_id INTEGER NOT NULL REFERENCES vods (id) ON DELETE CASCADE,
  start REAL NOT NULL,
  end REAL NOT NULL,
  text TEXT NOT NULL,
  words TEXT NOT NULL
);
CREATE INDEX segments_by_vod ON segments (vod_id, start);
CREATE VIRTUAL TABLE segments_fts USING fts5 (
  text, content = 'segments', content_rowid = 'id', tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER segments_ai AFTER INSERT ON segments BEGIN
  INSERT INTO segments_fts (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER segments_ad AFTER DELETE ON segments BEGIN
  INSERT INTO segments_fts (segments_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
)sql",
    // 2
    "ALTER TABLE vods ADD COLUMN note TEXT;",
    // 3
    "ALTER TABLE vods ADD COLUMN audio_path TEXT;",
    // 4
    "ALTER TABLE vods ADD COLUMN model TEXT;",
    // 5: library order, the newest VOD first.
    R"sql(
ALTER TABLE vods ADD COLUMN position INTEGER NOT NULL DEFAULT 0;
UPDATE vods SET position = (
  SELECT count(*) FROM vods AS v
  WHERE v.added_at > vods.added_at OR (v.added_at = vods.added_at AND v.id > vods.id)
);
)sql",
    // 6
    "INSERT INTO segments_fts (segments_fts, rank) VALUES ('secure-delete', 1);",
    // 7
    "ALTER TABLE vods ADD COLUMN thumb TEXT;",
    // 8
    "ALTER TABLE vods ADD COLUMN source_path TEXT;",
    // 9: chat and its full-text index.
    R"sql(
ALTER TABLE vods ADD COLUMN chat TEXT;
ALTER TABLE vods ADD COLUMN chat_error TEXT;
CREATE TABLE chat (
  id INTEGER PRIMARY KEY,
  vod_id INTEGER NOT NULL REFERENCES vods (id) ON DELETE CASCADE,
  time REAL NOT NULL,
  author TEXT NOT NULL,
  color TEXT,
  text TEXT NOT NULL,
  parts TEXT NOT NULL
);
CREATE INDEX chat_by_vod ON chat (vod_id, time);
CREATE VIRTUAL TABLE chat_fts USING fts5 (
  text, content = 'chat', content_rowid = 'id', tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER chat_ai AFTER INSERT ON chat BEGIN
  INSERT INTO chat_fts (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER chat_ad AFTER DELETE ON chat BEGIN
  INSERT INTO chat_fts (chat_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
INSERT INTO chat_fts (chat_fts, rank) VALUES ('secure-delete', 1);
)sql",
    // 10: chat kinds; chat fetched before them is fetched again.
    R"sql(
ALTER TABLE chat ADD COLUMN kind TEXT NOT NULL DEFAULT 'message';
ALTER TABLE chat ADD COLUMN amount REAL;
UPDATE vods SET chat = NULL WHERE chat = 'done';
)sql",
    // 11
    R"sql(
ALTER TABLE vods ADD COLUMN chat_resume REAL;
ALTER TABLE chat ADD COLUMN event_time REAL;
)sql",
    // 12
    "UPDATE vods SET error = 'Stopped' WHERE status = 'error' AND error = 'Canceled';",
    // 13
    R"sql(
INSERT INTO segments_fts (segments_fts, rank) VALUES ('secure-delete', 0);
INSERT INTO chat_fts (chat_fts, rank) VALUES ('secure-delete', 0);
)sql",
    // 14: VOD ids are never used twice.
    R"sql(
CREATE TABLE vod_ids (next INTEGER NOT NULL);
INSERT INTO vod_ids (next) SELECT coalesce(max(id), 0) + 1 FROM vods;
CREATE TRIGGER vods_ids AFTER INSERT ON vods BEGIN
  UPDATE vod_ids SET next = max(next, NEW.id + 1);
END;
)sql",
    // 15
    "ALTER TABLE vods ADD COLUMN chat_slices TEXT;",
    // 16
    "ALTER TABLE vods ADD COLUMN media_path TEXT;",
    // 17: clips of a VOD (first form).
    R"sql(
CREATE TABLE clips (
  id INTEGER PRIMARY KEY,
  vod_id INTEGER NOT NULL REFERENCES vods (id) ON DELETE CASCADE,
  start REAL NOT NULL,
  end REAL NOT NULL,
  title TEXT NOT NULL,
  position INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'waiting',
  file_path TEXT,
  error TEXT,
  shown INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX clips_by_vod ON clips (vod_id, position);
)sql",
    // 18: marks on a VOD (first form).
    R"sql(
CREATE TABLE marks (
  id INTEGER PRIMARY KEY,
  vod_id INTEGER NOT NULL REFERENCES vods (id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  start REAL NOT NULL,
  end REAL,
  text TEXT,
  source TEXT NOT NULL DEFAULT 'user',
  created_at INTEGER NOT NULL
);
CREATE INDEX marks_by_vod ON marks (vod_id, start);
)sql",
    // 19: edits made of pieces of clips (first form).
    R"sql(
CREATE TABLE edits (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  position INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'waiting',
  file_path TEXT,
  error TEXT,
  rendered_version INTEGER
);
CREATE TABLE edit_pieces (
  id INTEGER PRIMARY KEY,
  edit_id INTEGER NOT NULL REFERENCES edits (id) ON DELETE CASCADE,
  clip_id INTEGER NOT NULL REFERENCES clips (id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  start REAL NOT NULL,
  end REAL NOT NULL,
  struck TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX edit_pieces_by_edit ON edit_pieces (edit_id, position);
CREATE INDEX edit_pieces_by_clip ON edit_pieces (clip_id);
)sql",
    // 20: edit pieces stand on VODs instead of clips.
    R"sql(
CREATE TABLE pieces (
  id INTEGER PRIMARY KEY,
  edit_id INTEGER NOT NULL REFERENCES edits (id) ON DELETE CASCADE,
  vod_id INTEGER NOT NULL REFERENCES vods (id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  start REAL NOT NULL,
  end REAL NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  struck TEXT NOT NULL DEFAULT '[]'
);
INSERT INTO pieces (id, edit_id, vod_id, position, start, end, title, struck)
  SELECT p.id, p.edit_id, c.vod_id, p.position, max(p.start, c.start), min(p.end, c.end), c.title, p.struck
  FROM edit_pieces p JOIN clips c ON c.id = p.clip_id;
DROP TABLE edit_pieces;
ALTER TABLE pieces RENAME TO edit_pieces;
CREATE INDEX edit_pieces_by_edit ON edit_pieces (edit_id, position);
ALTER TABLE clips ADD COLUMN handed_out INTEGER NOT NULL DEFAULT 0;
)sql",
    // 21
    "ALTER TABLE edits ADD COLUMN handed_out INTEGER NOT NULL DEFAULT 0;",
    // 22: one clips table for whole VODs, clips and edits; item trees; marks on
    // clips; positions in flicks. Ids: old clips keep theirs, a VOD's whole clip
    // is A + VOD id and an edit's clip A + B + edit id, so none collide.
    R"sql(
ALTER TABLE clips RENAME TO clips_old;
CREATE TABLE clips (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0,
  fps_num INTEGER,
  fps_den INTEGER,
  position INTEGER,
  bar_of INTEGER REFERENCES clips (id) ON DELETE CASCADE,
  bar_position INTEGER,
  whole_of INTEGER REFERENCES vods (id) ON DELETE CASCADE,
  shown INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL DEFAULT 'waiting',
  file_path TEXT,
  error TEXT,
  rendered_revision INTEGER,
  handed_out INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX clips_bar ON clips (bar_of, bar_position);
CREATE UNIQUE INDEX clips_whole ON clips (whole_of) WHERE whole_of IS NOT NULL;
INSERT INTO clips (id, title, created_at, shown, status, file_path, error, handed_out, bar_position)
  SELECT id, title, created_at, shown, status, file_path, error, handed_out, position FROM clips_old;
INSERT INTO clips (id, title, created_at, position, whole_of)
  SELECT (SELECT coalesce(max(id), 0) FROM clips_old) + v.id, v.title, v.added_at, v.position, v.id
  FROM vods v;
UPDATE clips SET bar_of = (
  SELECT t.id FROM clips t JOIN clips_old o ON t.whole_of = o.vod_id WHERE o.id = clips.id
) WHERE id IN (SELECT id FROM clips_old);
INSERT INTO clips (id, title, created_at, position, status, file_path, error, handed_out, revision, rendered_revision)
  SELECT (SELECT coalesce(max(id), 0) FROM clips_old) + (SELECT coalesce(max(id), 0) FROM vods) + e.id,
    e.title, e.created_at, e.position, e.status, e.file_path, e.error, e.handed_out, e.version, e.rendered_version
  FROM edits e;
CREATE TABLE items (
  id INTEGER PRIMARY KEY,
  clip_id INTEGER NOT NULL REFERENCES clips (id) ON DELETE CASCADE,
  parent INTEGER REFERENCES items (id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  kind TEXT NOT NULL,
  vod_id INTEGER REFERENCES vods (id) ON DELETE CASCADE,
  start INTEGER,
  end INTEGER,
  struck TEXT NOT NULL DEFAULT '[]',
  title TEXT NOT NULL DEFAULT '',
  origin INTEGER,
  fps_num INTEGER,
  fps_den INTEGER
);
CREATE INDEX items_by_clip ON items (clip_id, parent, position);
CREATE INDEX items_by_vod ON items (vod_id);
INSERT INTO items (id, clip_id, parent, position, kind, vod_id, start, end, struck, title)
  SELECT p.id,
    (SELECT coalesce(max(id), 0) FROM clips_old) + (SELECT coalesce(max(id), 0) FROM vods) + p.edit_id,
    NULL, p.position, 'piece', p.vod_id,
    CAST(round(p.start * FLICKS) AS INTEGER), CAST(round(p.end * FLICKS) AS INTEGER), p.struck, p.title
  FROM edit_pieces p ORDER BY p.id;
INSERT INTO items (clip_id, position, kind, vod_id, start, end, title)
  SELECT o.id, 0, 'piece', o.vod_id,
    CAST(round(o.start * FLICKS) AS INTEGER), CAST(round(o.end * FLICKS) AS INTEGER), o.title
  FROM clips_old o ORDER BY o.id;
INSERT INTO items (clip_id, position, kind, vod_id, start, end)
  SELECT id, 0, 'piece', whole_of, 0, NULL FROM clips WHERE whole_of IS NOT NULL ORDER BY id;
ALTER TABLE marks RENAME TO marks_old;
CREATE TABLE marks (
  id INTEGER PRIMARY KEY,
  clip_id INTEGER NOT NULL REFERENCES clips (id) ON DELETE CASCADE,
  vod_id INTEGER NOT NULL REFERENCES vods (id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  at INTEGER NOT NULL,
  text TEXT,
  source TEXT NOT NULL DEFAULT 'user',
  created_at INTEGER NOT NULL
);
CREATE INDEX marks_by_clip ON marks (clip_id, at);
INSERT INTO marks (id, clip_id, vod_id, kind, at, text, source, created_at)
  SELECT m.id, c.id, m.vod_id, m.kind, CAST(round(m.start * FLICKS) AS INTEGER), m.text, m.source, m.created_at
  FROM marks_old m JOIN clips c ON c.whole_of = m.vod_id ORDER BY m.id;
DROP TABLE marks_old;
DROP TABLE edit_pieces;
DROP TABLE edits;
DROP TABLE clips_old;
ALTER TABLE vods DROP COLUMN position;
ALTER TABLE vods ADD COLUMN fps_num INTEGER;
ALTER TABLE vods ADD COLUMN fps_den INTEGER;
CREATE VIEW vod_order AS SELECT whole_of AS vod_id, position FROM clips WHERE whole_of IS NOT NULL;
)sql",
    // 23: the render state of a clip gets a table of its own.
    R"sql(
CREATE TABLE renders (
  clip_id INTEGER PRIMARY KEY REFERENCES clips (id) ON DELETE CASCADE,
  status TEXT NOT NULL DEFAULT 'waiting',
  file_path TEXT,
  error TEXT,
  revision INTEGER,
  handed_out INTEGER NOT NULL DEFAULT 0
);
INSERT INTO renders (clip_id, status, file_path, error, revision, handed_out)
  SELECT id, status, file_path, error, rendered_revision, handed_out FROM clips ORDER BY id;
ALTER TABLE clips DROP COLUMN status;
ALTER TABLE clips DROP COLUMN file_path;
ALTER TABLE clips DROP COLUMN error;
ALTER TABLE clips DROP COLUMN rendered_revision;
ALTER TABLE clips DROP COLUMN handed_out;
)sql",
    // 24: how many pieces show each VOD, kept by triggers.
    R"sql(
ALTER TABLE vods ADD COLUMN pieces INTEGER NOT NULL DEFAULT 0;
UPDATE vods SET pieces = (SELECT count(*) FROM items WHERE items.vod_id = vods.id);
CREATE TRIGGER items_counted AFTER INSERT ON items WHEN NEW.vod_id IS NOT NULL BEGIN
  UPDATE vods SET pieces = pieces + 1 WHERE id = NEW.vod_id;
END;
CREATE TRIGGER items_uncounted AFTER DELETE ON items WHEN OLD.vod_id IS NOT NULL BEGIN
  UPDATE vods SET pieces = pieces - 1 WHERE id = OLD.vod_id;
END;
CREATE TRIGGER items_recounted AFTER UPDATE OF vod_id ON items WHEN OLD.vod_id IS NOT NEW.vod_id BEGIN
  UPDATE vods SET pieces = pieces - 1 WHERE id = OLD.vod_id;
  UPDATE vods SET pieces = pieces + 1 WHERE id = NEW.vod_id;
END;
)sql",
    // 25
    "ALTER TABLE vods ADD COLUMN gone INTEGER NOT NULL DEFAULT 0;",
    // 26
    "ALTER TABLE renders ADD COLUMN made_of TEXT;",
    // 27: transcription requests over a range of a VOD, from the VOD's old state.
    R"sql(
CREATE TABLE stretches (
  id INTEGER PRIMARY KEY,
  vod_id INTEGER NOT NULL REFERENCES vods (id) ON DELETE CASCADE,
  start REAL NOT NULL,
  end REAL,
  status TEXT NOT NULL,
  progress REAL NOT NULL DEFAULT 0,
  reached REAL,
  error TEXT,
  model TEXT,
  note TEXT,
  audio TEXT
);
CREATE INDEX stretches_by_vod ON stretches (vod_id, start);
INSERT INTO stretches (vod_id, start, end, status, progress, model)
  SELECT id, 0, NULL, 'done', 1, model FROM vods WHERE status = 'done' ORDER BY id;
INSERT INTO stretches (vod_id, start, end, status, progress, reached, error, model)
  SELECT id, 0, NULL, status, progress, (SELECT max(s.end) FROM segments s WHERE s.vod_id = vods.id), error, model
  FROM vods
  WHERE status IN ('queued', 'downloading', 'ready', 'transcribing', 'paused')
    OR (status = 'error' AND error IS NOT 'Stopped')
  ORDER BY id;
INSERT INTO stretches (vod_id, start, end, status, progress, model)
  SELECT id, 0, (SELECT max(s.end) FROM segments s WHERE s.vod_id = vods.id), 'done', 1, model
  FROM vods
  WHERE status = 'error' AND error IS 'Stopped' AND EXISTS (SELECT 1 FROM segments s WHERE s.vod_id = vods.id)
  ORDER BY id;
)sql",
    // 28
    R"sql(
CREATE INDEX chat_by_author ON chat (author COLLATE NOCASE, vod_id);
CREATE VIRTUAL TABLE segments_vocab USING fts5vocab (segments_fts, row);
CREATE VIRTUAL TABLE chat_vocab USING fts5vocab (chat_fts, row);
)sql",
    // 29
    R"sql(
ALTER TABLE marks ADD COLUMN end_at INTEGER;
ALTER TABLE marks ADD COLUMN category TEXT;
ALTER TABLE marks ADD COLUMN note TEXT;
ALTER TABLE segments ADD COLUMN speaker TEXT;
CREATE TABLE vod_annotations (
  vod_id INTEGER PRIMARY KEY REFERENCES vods (id) ON DELETE CASCADE,
  cast_members TEXT NOT NULL,
  activity TEXT NOT NULL,
  produced TEXT,
  imported_at INTEGER NOT NULL
);
)sql",
    // 30
    "ALTER TABLE marks ADD COLUMN people TEXT;",
    // 31
    "ALTER TABLE marks ADD COLUMN icon TEXT;",
    // 32
    R"sql(
ALTER TABLE vods ADD COLUMN annotations TEXT;
ALTER TABLE vods ADD COLUMN annotations_version TEXT;
ALTER TABLE vods ADD COLUMN annotations_imported TEXT;
)sql",
    // 33
    "ALTER TABLE vods ADD COLUMN started_at TEXT;",
    // 34
    "ALTER TABLE vod_annotations ADD COLUMN povs TEXT;",
    // 35
    "ALTER TABLE marks ADD COLUMN imported_as TEXT;",
    // 36: realized VODs take the speakers and chat kinds of their source VODs.
    // platform_id of a realized VOD: "<source id>:<start>-<end>:<added>"; a
    // value that does not parse gives source 0, which matches no VOD.
    R"sql(
CREATE TEMP TABLE kept (id INTEGER, vod_id INTEGER, start REAL, end REAL);
INSERT INTO kept (id, vod_id, start, end)
  SELECT id,
    CAST(substr(platform_id, 1, instr(platform_id, ':') - 1) AS INTEGER),
    CAST(substr(span, 1, instr(span, '-') - 1) AS REAL),
    CAST(substr(span, instr(span, '-') + 1) AS REAL)
  FROM (
    SELECT id, platform_id, substr(rest, 1, instr(rest, ':') - 1) AS span
    FROM (SELECT id, platform_id, substr(platform_id, instr(platform_id, ':') + 1) AS rest
          FROM main.vods WHERE platform = 'realized')
  );
UPDATE main.segments SET speaker = (
  SELECT o.speaker FROM kept JOIN main.segments o ON o.vod_id = kept.vod_id
  WHERE kept.id = segments.vod_id AND o.speaker IS NOT NULL
    AND o.end > kept.start AND o.start < kept.end
    AND abs(max(o.start - kept.start, 0) - segments.start) < 0.000001
    AND abs(min(o.end - kept.start, kept.end - kept.start) - segments.end) < 0.000001
  ORDER BY o.start, o.id LIMIT 1
) WHERE speaker IS NULL AND vod_id IN (SELECT id FROM kept);
UPDATE main.chat SET (kind, amount, event_time) = (
  SELECT o.kind, o.amount, o.event_time - kept.start FROM kept JOIN main.chat o ON o.vod_id = kept.vod_id
  WHERE kept.id = chat.vod_id AND o.kind != 'message' AND o.author = chat.author AND o.text = chat.text
    AND abs(o.time - kept.start - chat.time) < 0.000001
  ORDER BY o.id LIMIT 1
) WHERE kind = 'message' AND vod_id IN (SELECT id FROM kept) AND EXISTS (
  SELECT 1 FROM kept JOIN main.chat o ON o.vod_id = kept.vod_id
  WHERE kept.id = chat.vod_id AND o.kind != 'message' AND o.author = chat.author AND o.text = chat.text
    AND abs(o.time - kept.start - chat.time) < 0.000001
);
DROP TABLE temp.kept;
)sql",
    // 37
    "ALTER TABLE vods ADD COLUMN channel_login TEXT;",
    // 38
    "ALTER TABLE vod_annotations ADD COLUMN contexts TEXT;",
    // 39: extension columns beside the full-path columns.
    R"sql(
ALTER TABLE vods ADD COLUMN video_ext TEXT;
ALTER TABLE vods ADD COLUMN audio_ext TEXT;
ALTER TABLE vods ADD COLUMN received_ext TEXT;
ALTER TABLE stretches ADD COLUMN audio_ext TEXT;
ALTER TABLE renders ADD COLUMN file_ext TEXT;
)sql",
    // 40
    "ALTER TABLE vods ADD COLUMN channel_url TEXT;",
    // 41
    "ALTER TABLE renders ADD COLUMN encoding TEXT;",
    // 42: clip ids are never used twice.
    R"sql(
CREATE TABLE clip_ids (next INTEGER NOT NULL);
INSERT INTO clip_ids (next) SELECT coalesce(max(id), 0) + 1 FROM clips;
CREATE TRIGGER clips_ids AFTER INSERT ON clips BEGIN
  UPDATE clip_ids SET next = max(next, NEW.id + 1);
END;
)sql",
    // 43
    "ALTER TABLE renders ADD COLUMN make INTEGER;",
    // 44: the full-text indexes tokenize with the search's own folding.
    R"sql(
DROP TABLE segments_vocab;
DROP TABLE chat_vocab;
DROP TABLE segments_fts;
DROP TABLE chat_fts;
CREATE VIRTUAL TABLE segments_fts USING fts5 (text, content = 'segments', content_rowid = 'id', tokenize = 'wq_fold');
CREATE VIRTUAL TABLE chat_fts USING fts5 (text, content = 'chat', content_rowid = 'id', tokenize = 'wq_fold');
INSERT INTO segments_fts (segments_fts) VALUES ('rebuild');
INSERT INTO chat_fts (chat_fts) VALUES ('rebuild');
INSERT INTO segments_fts (segments_fts, rank) VALUES ('secure-delete', 0);
INSERT INTO chat_fts (chat_fts, rank) VALUES ('secure-delete', 0);
CREATE VIRTUAL TABLE segments_vocab USING fts5vocab (segments_fts, row);
CREATE VIRTUAL TABLE chat_vocab USING fts5vocab (chat_fts, row);
)sql",
    // 45: prefix indexes of two and three letters, for words still being typed.
    R"sql(
DROP TABLE segments_vocab;
DROP TABLE chat_vocab;
DROP TABLE segments_fts;
DROP TABLE chat_fts;
CREATE VIRTUAL TABLE segments_fts USING fts5 (
  text, content = 'segments', content_rowid = 'id', tokenize = 'wq_fold', prefix = '2 3'
);
CREATE VIRTUAL TABLE chat_fts USING fts5 (
  text, content = 'chat', content_rowid = 'id', tokenize = 'wq_fold', prefix = '2 3'
);
INSERT INTO segments_fts (segments_fts) VALUES ('rebuild');
INSERT INTO chat_fts (chat_fts) VALUES ('rebuild');
INSERT INTO segments_fts (segments_fts, rank) VALUES ('secure-delete', 0);
INSERT INTO chat_fts (chat_fts, rank) VALUES ('secure-delete', 0);
CREATE VIRTUAL TABLE segments_vocab USING fts5vocab (segments_fts, row);
CREATE VIRTUAL TABLE chat_vocab USING fts5vocab (chat_fts, row);
)sql",
    // 46: the words of each index, so a typed prefix can be read as the words
    // it begins without counting every row of those words. Lines and
    // messages are written whole, never edited; a word stays listed after its
    // last row goes, and then matches nothing.
    R"sql(
CREATE TABLE segment_words (word TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE chat_words (word TEXT PRIMARY KEY) WITHOUT ROWID;
INSERT INTO segment_words (word) SELECT term FROM segments_vocab;
INSERT INTO chat_words (word) SELECT term FROM chat_vocab;
CREATE TRIGGER segment_words_ai AFTER INSERT ON segments BEGIN
  INSERT OR IGNORE INTO segment_words (word) SELECT value FROM json_each(wq_fold_words(new.text));
END;
CREATE TRIGGER chat_words_ai AFTER INSERT ON chat BEGIN
  INSERT OR IGNORE INTO chat_words (word) SELECT value FROM json_each(wq_fold_words(new.text));
END;
)sql",
    // 47: each VOD's lines and messages by row id, so the first and last row
    // ids of a VOD, which bound its part of a full-text index in every
    // search, are two index look-ups instead of a walk over all its rows.
    R"sql(
CREATE INDEX segments_by_vod_id ON segments (vod_id);
CREATE INDEX chat_by_vod_id ON chat (vod_id);
)sql",
    // 48: what the page reads of a long VOD's chat without walking all its
    // messages: the subs, gifts and tips by time; the messages counted per
    // whole second of their time (cut toward zero), from which the count of
    // any stretch and a histogram of any bins are read exactly; and each
    // VOD's emotes, with the number of messages using a name with an
    // address, beside the number of messages whose parts mention an emote
    // but don't read as parts (whose emotes are then read from the messages
    // themselves, failing as they did). Messages are written whole and
    // never edited but for their kind, so the triggers of inserts and
    // deletes keep the counts.
    R"sql(
CREATE INDEX chat_events_by_vod ON chat (vod_id, time) WHERE kind != 'message';
CREATE TABLE chat_seconds (
  vod_id INTEGER NOT NULL,
  second INTEGER NOT NULL,
  messages INTEGER NOT NULL,
  PRIMARY KEY (vod_id, second)
) WITHOUT ROWID;
CREATE TABLE chat_emotes (
  vod_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  url TEXT NOT NULL,
  messages INTEGER NOT NULL,
  PRIMARY KEY (vod_id, name, url)
) WITHOUT ROWID;
CREATE TABLE chat_unread_emotes (vod_id INTEGER PRIMARY KEY, messages INTEGER NOT NULL);
INSERT INTO chat_seconds (vod_id, second, messages)
  SELECT vod_id, CAST(time AS INTEGER), count(*) FROM chat GROUP BY 1, 2;
INSERT INTO chat_emotes (vod_id, name, url, messages)
  SELECT c.vod_id, json_extract(e.value, '$.name'), json_extract(e.value, '$.url'), count(DISTINCT c.id)
  FROM chat c, json_each(CASE WHEN (json_type(CASE WHEN json_valid(c.parts) THEN c.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(c.parts) THEN c.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN c.parts ELSE '[]' END) e
  WHERE c.parts LIKE '%"emote"%' AND json_extract(e.value, '$.type') = 'emote' GROUP BY 1, 2, 3;
INSERT INTO chat_unread_emotes (vod_id, messages)
  SELECT vod_id, count(*) FROM chat WHERE parts LIKE '%"emote"%' AND NOT (json_type(CASE WHEN json_valid(parts) THEN parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(parts) THEN parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) GROUP BY 1;
CREATE TRIGGER chat_seconds_ai AFTER INSERT ON chat BEGIN
  INSERT INTO chat_seconds (vod_id, second, messages) VALUES (new.vod_id, CAST(new.time AS INTEGER), 1)
    ON CONFLICT DO UPDATE SET messages = messages + 1;
END;
CREATE TRIGGER chat_seconds_ad AFTER DELETE ON chat BEGIN
  UPDATE chat_seconds SET messages = messages - 1 WHERE vod_id = old.vod_id AND second = CAST(old.time AS INTEGER);
  DELETE FROM chat_seconds WHERE vod_id = old.vod_id AND second = CAST(old.time AS INTEGER) AND messages = 0;
END;
CREATE TRIGGER chat_emotes_ai AFTER INSERT ON chat WHEN new.parts LIKE '%"emote"%' BEGIN
  INSERT INTO chat_emotes (vod_id, name, url, messages) SELECT new.vod_id, name, url, 1 FROM (
    SELECT DISTINCT json_extract(value, '$.name') AS name, json_extract(value, '$.url') AS url
    FROM json_each(CASE WHEN (json_type(CASE WHEN json_valid(new.parts) THEN new.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(new.parts) THEN new.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN new.parts ELSE '[]' END) WHERE json_extract(value, '$.type') = 'emote') WHERE true
    ON CONFLICT DO UPDATE SET messages = messages + 1;
  INSERT INTO chat_unread_emotes (vod_id, messages) SELECT new.vod_id, 1 WHERE NOT (json_type(CASE WHEN json_valid(new.parts) THEN new.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(new.parts) THEN new.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END))
    ON CONFLICT DO UPDATE SET messages = messages + 1;
END;
CREATE TRIGGER chat_emotes_ad AFTER DELETE ON chat WHEN old.parts LIKE '%"emote"%' BEGIN
  UPDATE chat_emotes SET messages = messages - 1 WHERE vod_id = old.vod_id AND (name, url) IN (
    SELECT DISTINCT json_extract(value, '$.name') AS name, json_extract(value, '$.url') AS url
    FROM json_each(CASE WHEN (json_type(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN old.parts ELSE '[]' END) WHERE json_extract(value, '$.type') = 'emote');
  DELETE FROM chat_emotes WHERE vod_id = old.vod_id AND messages = 0 AND (name, url) IN (
    SELECT DISTINCT json_extract(value, '$.name') AS name, json_extract(value, '$.url') AS url
    FROM json_each(CASE WHEN (json_type(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN old.parts ELSE '[]' END) WHERE json_extract(value, '$.type') = 'emote');
  UPDATE chat_unread_emotes SET messages = messages - 1 WHERE vod_id = old.vod_id AND NOT (json_type(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END));
  DELETE FROM chat_unread_emotes WHERE vod_id = old.vod_id AND messages = 0;
END;
)sql",
    // 49: whether each VOD has transcript lines, kept by triggers, so that a
    // listing of the library reads the VODs' own rows only: a look into the
    // lines' index for each VOD, through the memory map, mapped pages of the
    // file all over it and held them for as long as the connection lived.
    R"sql(
ALTER TABLE vods ADD COLUMN has_segments INTEGER NOT NULL DEFAULT 0;
UPDATE vods SET has_segments = EXISTS (SELECT 1 FROM segments WHERE segments.vod_id = vods.id);
CREATE TRIGGER segments_marked AFTER INSERT ON segments BEGIN
  UPDATE vods SET has_segments = 1 WHERE id = NEW.vod_id AND has_segments = 0;
END;
CREATE TRIGGER segments_unmarked AFTER DELETE ON segments BEGIN
  UPDATE vods SET has_segments = 0 WHERE id = OLD.vod_id AND has_segments = 1
    AND NOT EXISTS (SELECT 1 FROM segments WHERE vod_id = OLD.vod_id);
END;
CREATE TRIGGER segments_remarked AFTER UPDATE OF vod_id ON segments WHEN OLD.vod_id IS NOT NEW.vod_id BEGIN
  UPDATE vods SET has_segments = 1 WHERE id = NEW.vod_id AND has_segments = 0;
  UPDATE vods SET has_segments = 0 WHERE id = OLD.vod_id AND has_segments = 1
    AND NOT EXISTS (SELECT 1 FROM segments WHERE vod_id = OLD.vod_id);
END;
)sql",
    // 50: each VOD's message times by row id in blocks of 1,024 ids (see
    // chat_time_blocks.h), so the times of the many messages a term matches
    // are read from a few hundred rows, not from the VOD's whole time index.
    // A write of a message empties its block's pairs in the same statement;
    // the writers make emptied blocks again, and the opener fills them all
    // after this script. Messages are never edited but for their kind, yet
    // a change of id, VOD or time empties the blocks too.
    R"sql(
CREATE TABLE chat_time_blocks (
  vod_id INTEGER NOT NULL,
  block INTEGER NOT NULL,
  pairs BLOB,
  PRIMARY KEY (vod_id, block)
);
CREATE INDEX chat_time_blocks_emptied ON chat_time_blocks (vod_id, block) WHERE pairs IS NULL;
INSERT INTO chat_time_blocks (vod_id, block, pairs) SELECT DISTINCT vod_id, id >> 10, NULL FROM chat;
CREATE TRIGGER chat_time_blocks_ai AFTER INSERT ON chat BEGIN
  INSERT INTO chat_time_blocks (vod_id, block, pairs) VALUES (new.vod_id, new.id >> 10, NULL)
    ON CONFLICT DO UPDATE SET pairs = NULL WHERE pairs IS NOT NULL;
END;
CREATE TRIGGER chat_time_blocks_ad AFTER DELETE ON chat BEGIN
  UPDATE chat_time_blocks SET pairs = NULL
    WHERE vod_id = old.vod_id AND block = old.id >> 10 AND pairs IS NOT NULL;
END;
CREATE TRIGGER chat_time_blocks_au AFTER UPDATE OF id, vod_id, time ON chat BEGIN
  UPDATE chat_time_blocks SET pairs = NULL
    WHERE vod_id = old.vod_id AND block = old.id >> 10 AND pairs IS NOT NULL;
  INSERT INTO chat_time_blocks (vod_id, block, pairs) VALUES (new.vod_id, new.id >> 10, NULL)
    ON CONFLICT DO UPDATE SET pairs = NULL WHERE pairs IS NOT NULL;
END;
CREATE TRIGGER chat_time_blocks_gone AFTER DELETE ON vods BEGIN
  DELETE FROM chat_time_blocks WHERE vod_id = old.id;
END;
)sql",
    // 51: the chat's counts, time blocks and full-text index follow every
    // write of the messages, also those of another program: a change of a
    // message's VOD, time, id, text or parts moves what it counts, and a
    // message that a REPLACE removes (its delete triggers don't run while
    // recursive triggers are off, as they are by default) gives its share
    // back. Before a write that may replace a message, that message is noted
    // in chat_replaced; once the write is done, a noted message whose id the
    // written one now holds is the one replaced. A write that IGNORE or FAIL
    // leaves undone leaves a note no later write reads: the next one that
    // may replace clears it first, as does a deletion of its message. And
    // each VOD's chat has a version that every write of its messages
    // changes, so that what is read of it can be kept while it holds.
    R"sql(
CREATE TABLE chat_versions (vod_id INTEGER PRIMARY KEY, version INTEGER NOT NULL);
CREATE TRIGGER chat_versions_ai AFTER INSERT ON chat BEGIN
  INSERT INTO chat_versions (vod_id, version) VALUES (new.vod_id, 1) ON CONFLICT DO UPDATE SET version = version + 1;
END;
CREATE TRIGGER chat_versions_ad AFTER DELETE ON chat BEGIN
  INSERT INTO chat_versions (vod_id, version) VALUES (old.vod_id, 1) ON CONFLICT DO UPDATE SET version = version + 1;
END;
CREATE TRIGGER chat_versions_au AFTER UPDATE ON chat BEGIN
  INSERT INTO chat_versions (vod_id, version) VALUES (old.vod_id, 1) ON CONFLICT DO UPDATE SET version = version + 1;
  INSERT INTO chat_versions (vod_id, version) SELECT new.vod_id, 1 WHERE new.vod_id IS NOT old.vod_id
    ON CONFLICT DO UPDATE SET version = version + 1;
END;
CREATE TABLE chat_replaced (id INTEGER PRIMARY KEY, vod_id, time, text, parts);
CREATE TRIGGER chat_replacing_bi BEFORE INSERT ON chat
  WHEN EXISTS (SELECT 1 FROM chat_replaced) OR EXISTS (SELECT 1 FROM chat WHERE id = new.id) BEGIN
  DELETE FROM chat_replaced;
  INSERT INTO chat_replaced (id, vod_id, time, text, parts)
    SELECT id, vod_id, time, text, parts FROM chat WHERE id = new.id;
END;
CREATE TRIGGER chat_replacing_bu BEFORE UPDATE OF id ON chat WHEN new.id IS NOT old.id
  AND (EXISTS (SELECT 1 FROM chat_replaced) OR EXISTS (SELECT 1 FROM chat WHERE id = new.id)) BEGIN
  DELETE FROM chat_replaced;
  INSERT INTO chat_replaced (id, vod_id, time, text, parts)
    SELECT id, vod_id, time, text, parts FROM chat WHERE id = new.id;
END;
CREATE TRIGGER chat_replaced_gone AFTER DELETE ON chat
  WHEN EXISTS (SELECT 1 FROM chat_replaced WHERE id = old.id) BEGIN
  DELETE FROM chat_replaced WHERE id = old.id;
END;
DROP TRIGGER chat_ai;
CREATE TRIGGER chat_ai AFTER INSERT ON chat BEGIN
  INSERT INTO chat_fts (chat_fts, rowid, text) SELECT 'delete', id, text FROM chat_replaced WHERE id = new.id;
  INSERT INTO chat_fts (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER chat_au AFTER UPDATE OF id, text ON chat WHEN new.id IS NOT old.id OR new.text IS NOT old.text
BEGIN
  INSERT INTO chat_fts (chat_fts, rowid, text)
    SELECT 'delete', id, text FROM chat_replaced WHERE id = new.id AND new.id IS NOT old.id;
  INSERT INTO chat_fts (chat_fts, rowid, text) VALUES ('delete', old.id, old.text);
  INSERT INTO chat_fts (rowid, text) VALUES (new.id, new.text);
  INSERT OR IGNORE INTO chat_words (word)
    SELECT value FROM json_each(wq_fold_words(new.text)) WHERE new.text IS NOT old.text;
END;
CREATE TRIGGER chat_replaced_ai AFTER INSERT ON chat
  WHEN EXISTS (SELECT 1 FROM chat_replaced WHERE id = new.id) BEGIN
  UPDATE chat_seconds SET messages = messages - 1
    WHERE (vod_id, second) IN (SELECT vod_id, CAST(time AS INTEGER) FROM chat_replaced WHERE id = new.id);
  DELETE FROM chat_seconds WHERE messages = 0
    AND (vod_id, second) IN (SELECT vod_id, CAST(time AS INTEGER) FROM chat_replaced WHERE id = new.id);
  UPDATE chat_emotes SET messages = messages - 1 WHERE (vod_id, name, url) IN (
    SELECT DISTINCT r.vod_id, json_extract(e.value, '$.name'), json_extract(e.value, '$.url')
    FROM chat_replaced r, json_each(CASE WHEN (json_type(CASE WHEN json_valid(r.parts) THEN r.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(r.parts) THEN r.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN r.parts ELSE '[]' END) e
    WHERE r.id = new.id AND r.parts LIKE '%"emote"%' AND json_extract(e.value, '$.type') = 'emote');
  DELETE FROM chat_emotes WHERE messages = 0 AND (vod_id, name, url) IN (
    SELECT DISTINCT r.vod_id, json_extract(e.value, '$.name'), json_extract(e.value, '$.url')
    FROM chat_replaced r, json_each(CASE WHEN (json_type(CASE WHEN json_valid(r.parts) THEN r.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(r.parts) THEN r.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN r.parts ELSE '[]' END) e
    WHERE r.id = new.id AND r.parts LIKE '%"emote"%' AND json_extract(e.value, '$.type') = 'emote');
  UPDATE chat_unread_emotes SET messages = messages - 1 WHERE vod_id IN (
    SELECT vod_id FROM chat_replaced WHERE id = new.id AND parts LIKE '%"emote"%' AND NOT (json_type(CASE WHEN json_valid(parts) THEN parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(parts) THEN parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)));
  DELETE FROM chat_unread_emotes WHERE messages = 0
    AND vod_id IN (SELECT vod_id FROM chat_replaced WHERE id = new.id);
  UPDATE chat_time_blocks SET pairs = NULL
    WHERE (vod_id, block) IN (SELECT vod_id, id >> 10 FROM chat_replaced WHERE id = new.id) AND pairs IS NOT NULL;
  INSERT INTO chat_versions (vod_id, version) SELECT vod_id, 1 FROM chat_replaced WHERE id = new.id
    ON CONFLICT DO UPDATE SET version = version + 1;
END;
CREATE TRIGGER chat_replaced_au AFTER UPDATE OF id ON chat
  WHEN new.id IS NOT old.id AND EXISTS (SELECT 1 FROM chat_replaced WHERE id = new.id) BEGIN
  UPDATE chat_seconds SET messages = messages - 1
    WHERE (vod_id, second) IN (SELECT vod_id, CAST(time AS INTEGER) FROM chat_replaced WHERE id = new.id);
  DELETE FROM chat_seconds WHERE messages = 0
    AND (vod_id, second) IN (SELECT vod_id, CAST(time AS INTEGER) FROM chat_replaced WHERE id = new.id);
  UPDATE chat_emotes SET messages = messages - 1 WHERE (vod_id, name, url) IN (
    SELECT DISTINCT r.vod_id, json_extract(e.value, '$.name'), json_extract(e.value, '$.url')
    FROM chat_replaced r, json_each(CASE WHEN (json_type(CASE WHEN json_valid(r.parts) THEN r.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(r.parts) THEN r.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN r.parts ELSE '[]' END) e
    WHERE r.id = new.id AND r.parts LIKE '%"emote"%' AND json_extract(e.value, '$.type') = 'emote');
  DELETE FROM chat_emotes WHERE messages = 0 AND (vod_id, name, url) IN (
    SELECT DISTINCT r.vod_id, json_extract(e.value, '$.name'), json_extract(e.value, '$.url')
    FROM chat_replaced r, json_each(CASE WHEN (json_type(CASE WHEN json_valid(r.parts) THEN r.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(r.parts) THEN r.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN r.parts ELSE '[]' END) e
    WHERE r.id = new.id AND r.parts LIKE '%"emote"%' AND json_extract(e.value, '$.type') = 'emote');
  UPDATE chat_unread_emotes SET messages = messages - 1 WHERE vod_id IN (
    SELECT vod_id FROM chat_replaced WHERE id = new.id AND parts LIKE '%"emote"%' AND NOT (json_type(CASE WHEN json_valid(parts) THEN parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(parts) THEN parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)));
  DELETE FROM chat_unread_emotes WHERE messages = 0
    AND vod_id IN (SELECT vod_id FROM chat_replaced WHERE id = new.id);
  UPDATE chat_time_blocks SET pairs = NULL
    WHERE (vod_id, block) IN (SELECT vod_id, id >> 10 FROM chat_replaced WHERE id = new.id) AND pairs IS NOT NULL;
  INSERT INTO chat_versions (vod_id, version) SELECT vod_id, 1 FROM chat_replaced WHERE id = new.id
    ON CONFLICT DO UPDATE SET version = version + 1;
END;
CREATE TRIGGER chat_seconds_au AFTER UPDATE OF vod_id, time ON chat
  WHEN old.vod_id IS NOT new.vod_id OR CAST(old.time AS INTEGER) IS NOT CAST(new.time AS INTEGER) BEGIN
  UPDATE chat_seconds SET messages = messages - 1 WHERE vod_id = old.vod_id AND second = CAST(old.time AS INTEGER);
  DELETE FROM chat_seconds WHERE vod_id = old.vod_id AND second = CAST(old.time AS INTEGER) AND messages = 0;
  INSERT INTO chat_seconds (vod_id, second, messages) VALUES (new.vod_id, CAST(new.time AS INTEGER), 1)
    ON CONFLICT DO UPDATE SET messages = messages + 1;
END;
CREATE TRIGGER chat_emotes_au AFTER UPDATE OF vod_id, parts ON chat
  WHEN (old.vod_id IS NOT new.vod_id OR old.parts IS NOT new.parts)
    AND (old.parts LIKE '%"emote"%' OR new.parts LIKE '%"emote"%') BEGIN
  UPDATE chat_emotes SET messages = messages - 1 WHERE (vod_id, name, url) IN (
    SELECT DISTINCT old.vod_id, json_extract(value, '$.name'), json_extract(value, '$.url')
    FROM json_each(CASE WHEN (json_type(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN old.parts ELSE '[]' END)
    WHERE old.parts LIKE '%"emote"%' AND json_extract(value, '$.type') = 'emote');
  DELETE FROM chat_emotes WHERE messages = 0 AND (vod_id, name, url) IN (
    SELECT DISTINCT old.vod_id, json_extract(value, '$.name'), json_extract(value, '$.url')
    FROM json_each(CASE WHEN (json_type(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN old.parts ELSE '[]' END)
    WHERE old.parts LIKE '%"emote"%' AND json_extract(value, '$.type') = 'emote');
  UPDATE chat_unread_emotes SET messages = messages - 1 WHERE vod_id = old.vod_id
    AND old.parts LIKE '%"emote"%' AND NOT (json_type(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(old.parts) THEN old.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END));
  DELETE FROM chat_unread_emotes WHERE vod_id = old.vod_id AND messages = 0;
  INSERT INTO chat_emotes (vod_id, name, url, messages) SELECT new.vod_id, name, url, 1 FROM (
    SELECT DISTINCT json_extract(value, '$.name') AS name, json_extract(value, '$.url') AS url
    FROM json_each(CASE WHEN (json_type(CASE WHEN json_valid(new.parts) THEN new.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(new.parts) THEN new.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END)) THEN new.parts ELSE '[]' END)
    WHERE new.parts LIKE '%"emote"%' AND json_extract(value, '$.type') = 'emote') WHERE true
    ON CONFLICT DO UPDATE SET messages = messages + 1;
  INSERT INTO chat_unread_emotes (vod_id, messages) SELECT new.vod_id, 1
    WHERE new.parts LIKE '%"emote"%' AND NOT (json_type(CASE WHEN json_valid(new.parts) THEN new.parts ELSE '0' END) = 'array' AND NOT EXISTS (
    SELECT 1 FROM json_each(CASE WHEN json_valid(new.parts) THEN new.parts ELSE '[]' END)
    WHERE type != 'object' OR CASE json_extract(value, '$.type')
      WHEN 'text' THEN json_type(value, '$.text') IS NOT 'text'
      WHEN 'emote' THEN json_type(value, '$.name') IS NOT 'text' OR json_type(value, '$.url') IS NOT 'text'
      ELSE 1 END))
    ON CONFLICT DO UPDATE SET messages = messages + 1;
END;
)sql",
    // 52: what a phrase search needs of the line before each line, kept per
    // line (see segment_edges.h): the triggers delete and list the rows a
    // write of a line makes stale, the line's own and the next line's in its
    // VOD's time order, with the engine's own functions alone; the writers
    // and the opener make the listed rows, and this script lists every line.
    R"sql(
CREATE TABLE segment_edges (
  id INTEGER PRIMARY KEY,
  vod_id INTEGER NOT NULL,
  start,
  end,
  has_before INTEGER NOT NULL,
  before_end,
  before_last TEXT
);
CREATE TABLE segment_edges_unmade (id INTEGER PRIMARY KEY);
INSERT INTO segment_edges_unmade (id) SELECT id FROM segments;
CREATE TRIGGER segment_edges_ai AFTER INSERT ON segments BEGIN
  DELETE FROM segment_edges WHERE id = new.id OR id = (SELECT id FROM segments WHERE vod_id = new.vod_id
    AND (start, id) > (new.start, new.id) ORDER BY start, id LIMIT 1);
  INSERT OR IGNORE INTO segment_edges_unmade (id) SELECT new.id UNION ALL SELECT * FROM (
    SELECT id FROM segments WHERE vod_id = new.vod_id AND (start, id) > (new.start, new.id) ORDER BY start, id LIMIT 1);
END;
CREATE TRIGGER segment_edges_ad AFTER DELETE ON segments BEGIN
  DELETE FROM segment_edges WHERE id = old.id OR id = (SELECT id FROM segments WHERE vod_id = old.vod_id
    AND (start, id) > (old.start, old.id) ORDER BY start, id LIMIT 1);
  DELETE FROM segment_edges_unmade WHERE id = old.id;
  INSERT OR IGNORE INTO segment_edges_unmade (id) SELECT id FROM segments WHERE vod_id = old.vod_id
    AND (start, id) > (old.start, old.id) ORDER BY start, id LIMIT 1;
END;
CREATE TRIGGER segment_edges_au AFTER UPDATE OF id, vod_id, start, end, text, words ON segments BEGIN
  DELETE FROM segment_edges WHERE id IN (old.id, new.id,
    (SELECT id FROM segments WHERE vod_id = old.vod_id AND (start, id) > (old.start, old.id) ORDER BY start, id LIMIT 1),
    (SELECT id FROM segments WHERE vod_id = new.vod_id AND (start, id) > (new.start, new.id) ORDER BY start, id LIMIT 1));
  DELETE FROM segment_edges_unmade WHERE id = old.id;
  INSERT OR IGNORE INTO segment_edges_unmade (id) SELECT new.id UNION ALL SELECT * FROM (
    SELECT id FROM segments WHERE vod_id = old.vod_id AND (start, id) > (old.start, old.id) ORDER BY start, id LIMIT 1)
    UNION ALL SELECT * FROM (
    SELECT id FROM segments WHERE vod_id = new.vod_id AND (start, id) > (new.start, new.id) ORDER BY start, id LIMIT 1);
END;
)sql",
};

}  // namespace

// Position gives the version: script n sits at index n - 1, so a library that has run 49 scripts
// goes on at index 49 with script 50. New scripts belong at the end, since moving one would shift
// the version of those after it, and order matters: 23 copies the render columns that 22 made and
// then drops them. Script 22 contains the bare word FLICKS, which is no column of its tables, so a
// number has to take its place before SQLite can run the text.
std::span<const std::string_view> library_migrations() {
  // The span points into a constant array of string literals with static storage, so it stays
  // valid for the whole run and callers need no copy. Its length is SCHEMA_VERSION, whatever
  // number of scripts is written out: one script too many fails to compile, but raising the
  // version without adding a script compiles and leaves an empty view at the end. Change the two
  // together.
  return scripts;
}

}  // namespace wq
