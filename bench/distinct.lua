-- wrk: every request a picture of a text not asked for before, so no cache answers it.
--   wrk ... -s bench/distinct.lua URL -- PATH [DELAY_MS] [REQUESTS_PER_THREAD]
-- PATH is the picture's path (baidu.png); DELAY_MS, when above 0, waits that long before each
-- request of a connection (to hold a rate below the peak); REQUESTS_PER_THREAD stops the
-- thread after that many answers.
local threads = {}

function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

function init(args)
  path = "/" .. (args[1] or "baidu.png")
  pause = tonumber(args[2] or "0")
  math.randomseed(id + 1)
  limit = tonumber(args[3] or "0")
  counter = 0
  answers = 0
  if limit > 0 then
    response = counted
  end
end

function request()
  counter = counter + 1
  -- The term and the words change with every request: thread, count, and Chinese words.
  return wrk.format("GET", path .. "?term=%E5%A4%B8%E5%85%8B+" .. id .. "-" .. counter ..
                    "&words=%E7%99%BE%E5%BA%A6%E4%B8%80%E4%B8%8B+" .. counter .. "+Ravik")
end

-- Waits between a connection's requests are drawn around DELAY_MS, so that the connections do
-- not ask in step.
function delay()
  if pause <= 0 then
    return 0
  end
  return math.random(0, 2 * pause)
end

-- Only a bounded run counts its answers: a response() function costs wrk time on each.
function counted(status, headers, body)
  answers = answers + 1
  if answers >= limit then
    wrk.thread:stop()
  end
end
