ardour {
	["type"]    = "dsp",
	name        = "Wrenlow Test Echo Gap Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Calvenor Audio",
	description = [[Passes audio through and keeps the shortest gap, in samples, between two sounds in the first channel (a sound: a sample above 0.05 after at least 100 quiet ones), since the script that reads it last cleared it.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local since, quiet = -1, 0

function dsp_init (rate)
	self:shmem ():allocate (1)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #ins do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
	end
	local held = self:shmem ():to_float (0):array ()
	local a = outs[1]:array ()
	for i = 1, n_samples do
		if math.abs (a[i]) > 0.05 then
			if quiet >= 100 and since >= 0 and (held[1] == 0 or since < held[1]) then
				held[1] = since
			end
			if quiet >= 100 then since = 0 end
			quiet = 0
		else
			quiet = quiet + 1
		end
		if since >= 0 then since = since + 1 end
	end
end
